/*
 * Checks how a docker run command is turned into its normal form and which host paths it needs.
 * The fixture builds a home folder with a project and symbolic links in a temporary folder, points
 * HOME there, and passes the project as the working folder and a fixed help text as the option
 * table. Most tests go through prepare and compare the arguments, the binds or the interactive
 * flag. The path functions are also called directly, since their results depend on where a link
 * lies and on how the path was written.
 */
#include "shared/docker_run_parser.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "tests/support/docker_run_help.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;
using Binds = std::vector<BindRequirement>;

// A home folder and a folder outside the shared areas, each with a symbolic link in it.
class DockerRunParserTest : public ::testing::Test {
protected:
    // The member initialisers have run by now, so temp exists and home is known, although the
    // folder behind it is only created here.
    DockerRunParserTest()
    {
        namespace fs = std::filesystem;
        for (const char* folder : {"home/anna/project/data", "elsewhere/real"})
            fs::create_directories(temp / folder);
        // The target has a different name and depth, so a resolved path can be told from one that
        // kept its link.
        fs::create_directory_symlink(temp / "home/anna/project/data", temp / "home/anna/link");
        fs::create_directory_symlink(temp / "elsewhere/real", temp / "elsewhere/link");
        environment.set("HOME", home);
    }

    // Relative sources in the tests count from the project folder.
    PreparedRun prepare(const Words& words) const
    {
        return DockerRunParser::prepare(words, project, test::dockerRunHelp);
    }

    // The text for success can be expected too: one row of the failures uses it to show that a
    // command is accepted.
    std::string failure(const Words& words) const
    {
        try {
            prepare(words);
        } catch (const AppFailure& error) {
            return error.message();
        }
        return "(no failure)";
    }

    test::TemporaryFolder temp;
    test::ScopedEnvironment environment;
    // The temporary folder may itself be reached through a link, so its canonical form is taken,
    // or resolved results would not match. Only temp is passed to canonical, because the folders
    // below it don't exist yet at this point. It needs temp to be declared first.
    const std::string home = std::filesystem::canonical(temp.path()).string() + "/home/anna";
    const std::string project = home + "/project";
};

TEST_F(DockerRunParserTest, NormalFormAndBinds)
{
    const std::string data = project + "/data";
    // Each row holds the words, the normal form and the binds, one for each host path in the order
    // of the options, repeated ones included. "../project/data/" leads from the project back to
    // its own data folder and loses the slash at the end. A volume name, a lone target and a bare
    // "~" are passed on unchanged and give no bind. Read-only is found in a list such as "z,ro",
    // but "rw:ro" counts as writable. Words after the image belong to the container, so the second
    // "-v" there is left alone.
    const std::vector<std::tuple<Words, Words, Binds>> cases = {
        {{"docker", "container", "run", "img"}, {"run", "img"}, {}},
        {{"/usr/bin/docker", "run", "-dit", "-e", "A=1", "img", "-v", "x:/y"},
         {"run", "--detach", "--interactive", "--tty", "--env=A=1", "img", "-v", "x:/y"},
         {}},
        {{"docker", "run", "-v", "./data:/d", "-v", "../project/data/:/e:ro", "img"},
         {"run", "--volume=" + data + ":/d", "--volume=" + data + ":/e:ro", "img"},
         {{data, false}, {data, true}}},
        {{"docker", "run", "-v", "named:/d", "-v", "/only-target", "-v", "~:/x", "img"},
         {"run", "--volume=named:/d", "--volume=/only-target", "--volume=~:/x", "img"},
         {}},
        {{"docker", "run", "-v", "/x:/y:z,ro", "-v", "/x:/y:rw", "-v", "/x:/y:rw:ro", "-v", "~/link:/y", "img"},
         {"run", "--volume=/x:/y:z,ro", "--volume=/x:/y:rw", "--volume=/x:/y:rw:ro", "--volume=" + data + ":/y", "img"},
         {{"/x", true}, {"/x", false}, {"/x", false}, {data, false}}},
        {{"docker", "run", "-v", "/var/run/docker.sock:/var/run/docker.sock", "-v", "/run/docker.sock:/s", "img"},
         {"run", "--volume=/var/run/docker.sock:/var/run/docker.sock", "--volume=/run/docker.sock:/s", "img"},
         {{"/var/run/docker.sock", false}, {"/run/docker.sock", false}}},
        // A "--" before an image word that begins with "-" stays, or that word would become an option.
        {{"docker", "run", "--", "--privileged", "img"}, {"run", "--", "--privileged", "img"}, {}},
        {{"docker", "run", "-d", "--", "img"}, {"run", "--detach", "img"}, {}},
    };
    for (const auto& [words, arguments, binds] : cases) {
        const auto run = prepare(words);
        EXPECT_EQ(run.arguments, arguments) << ::testing::PrintToString(words);
        EXPECT_EQ(run.binds, binds) << ::testing::PrintToString(words);
    }
}

TEST_F(DockerRunParserTest, MountOptions)
{
    const std::string data = project + "/data";
    // Only the source is rewritten; the other fields keep their order and spelling. The value is
    // read as a CSV record: quotes around a whole field protect a comma, and a doubled quote
    // inside stands for one, so "src=/a""b" names the path /a"b. Where two sources are given, just
    // the last is resolved.
    const std::vector<std::tuple<std::string, std::string, std::optional<BindRequirement>>> cases = {
        {"type=bind,src=data,dst=/d", "type=bind,src=" + data + ",dst=/d", BindRequirement{data, false}},
        {"dst=/d,source=./data,type=bind,readonly", "dst=/d,source=" + data + ",type=bind,readonly",
         BindRequirement{data, true}},
        {R"(type=bind,"src=/a,b",dst=/d)", R"(type=bind,"src=/a,b",dst=/d)", BindRequirement{"/a,b", false}},
        {R"(type=bind,"src=/a""b",dst=/d)", R"(type=bind,"src=/a""b",dst=/d)", BindRequirement{"/a\"b", false}},
        // The tool would end the value at the line feed and bind "/a".
        {"type=bind,dst=/d,src=/a\nb", "type=bind,dst=/d,\"src=/a\nb\"", BindRequirement{"/a\nb", false}},
        {"Type=BIND,SRC=/x,DST=/d", "Type=BIND,SRC=/x,DST=/d", BindRequirement{"/x", false}}, // keys ignore case
        {"type=volume,src=/x,dst=/d", "type=volume,src=/x,dst=/d", std::nullopt},
        {"src=/x,dst=/d", "src=/x,dst=/d", std::nullopt}, // a volume without a type
        {"type,src=/x,dst=/d", "type,src=/x,dst=/d", std::nullopt},
        {"type=tmpfs,dst=/d,", "type=tmpfs,dst=/d,", std::nullopt},
        // The last type and the last source count, as for the tool.
        {"type=bind,src=/x,source=data,dst=/d", "type=bind,src=/x,source=" + data + ",dst=/d",
         BindRequirement{data, false}},
        {"type=volume,type=bind,src=/x,dst=/d", "type=volume,type=bind,src=/x,dst=/d", BindRequirement{"/x", false}},
        {"type=bind,type=volume,src=/x,dst=/d", "type=bind,type=volume,src=/x,dst=/d", std::nullopt},
    };
    for (const auto& [value, written, bind] : cases) {
        const auto run = prepare({"docker", "run", "--mount", value, "img"});
        EXPECT_EQ(run.arguments, (Words{"run", "--mount=" + written, "img"})) << value;
        // A row without a bind expects an empty list, not an entry without a path.
        EXPECT_EQ(run.binds, bind ? Binds{*bind} : Binds{}) << value;
    }
}

TEST_F(DockerRunParserTest, ReadOnlyIsReadAsTheToolReadsIt)
{
    // The key alone means read-only, and so does a value that isn't known as false, such as "yes".
    // The values 0, f and false in several spellings turn it off. Without any such key the bind is
    // writable.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ro", true},
        {"readonly", true},
        {"read-only", true},
        {"readonly=true", true},
        {"ro=1", true},
        {"readonly=T", true},
        {"readonly=yes", true}, // refused by the tool
        {"readonly=false", false},
        {"readonly=0", false},
        {"ro=f", false},
        {"READONLY=False", false},
        {"readonly=FALSE", false},
        {"readonly,ro=0", false},
        {"ro=0,readonly", true}, // the last one counts
        {"dst=/d", false},
    };
    for (const auto& [fields, readOnly] : cases) {
        const auto run = prepare({"docker", "run", "--mount", "type=bind,src=/x," + fields, "img"});
        // Stops here if there is no bind, as the next line reads the first one.
        ASSERT_EQ(run.binds.size(), 1U) << fields;
        EXPECT_EQ(run.binds[0].readOnly, readOnly) << fields;
    }
}

TEST_F(DockerRunParserTest, Interactive)
{
    // One of the two options is enough, and a false value counts as not given: "-t=false" with
    // "-i" is still interactive.
    const std::vector<std::pair<Words, bool>> cases = {
        {{"-i"}, true},
        {{"--tty"}, true},
        {{"-dit"}, true},
        {{"--interactive=true"}, true},
        {{"-i=false"}, false},
        {{"--tty=0"}, false},
        {{"-d"}, false},
        {{}, false},
        {{"-t=false", "-i"}, true},
    };
    for (auto [options, interactive] : cases) {
        Words words{"docker", "run"};
        words.insert(words.end(), options.begin(), options.end());
        // Without an image, prepare would fail before there is a flag to compare.
        words.emplace_back("img");
        EXPECT_EQ(prepare(words).interactive, interactive) << ::testing::PrintToString(options);
    }
}

TEST_F(DockerRunParserTest, Failures)
{
    // The program must be "docker" or an absolute path that ends in it, so "bin/docker" is
    // refused. Options are read up to the image only: "-v" without a value fails before it and is
    // an ordinary word after it. For a bind the last source decides, so a trailing "src=" leaves
    // it empty even though "/x" came earlier.
    const std::vector<std::pair<Words, std::string>> cases = {
        {{}, "Der Befehl muss mit docker run beginnen."},
        {{"podman", "run", "img"}, "Der Befehl muss mit docker run beginnen."},
        {{"bin/docker", "run", "img"}, "Der Befehl muss mit docker run beginnen."},
        {{"/usr/bin/dockerd", "run", "img"}, "Der Befehl muss mit docker run beginnen."},
        {{"docker"}, "Hier ist docker run vorgesehen. Compose hat einen eigenen Eingabemodus."},
        {{"docker", "compose", "up"}, "Hier ist docker run vorgesehen. Compose hat einen eigenen Eingabemodus."},
        {{"docker", "container", "ls"}, "Hier ist docker run vorgesehen. Compose hat einen eigenen Eingabemodus."},
        {{"docker", "run"}, "Das Container-Image fehlt."},
        {{"docker", "run", "-d", "--"}, "Das Container-Image fehlt."},
        {{"docker", "run", "--gpus", "all", "img"}, "Unbekannte Option: --gpus"},
        {{"docker", "run", "img", "-v"}, "(no failure)"},
        {{"docker", "run", "-v"}, "Wert für -v fehlt."},
        {{"docker", "run", "--mount", "type=bind,\"src=/x", "img"}, "Ungültige Anführungszeichen im --mount-Argument."},
        {{"docker", "run", "--mount", "type=bind,dst=/d", "img"}, "Quelle in --mount type=bind fehlt."},
        {{"docker", "run", "--mount", "type=bind,src,dst=/d", "img"}, "Quelle in --mount type=bind fehlt."},
        // An unset shell variable leaves an empty source, which must not become the working folder.
        {{"docker", "run", "--mount", "type=bind,src=,dst=/d", "img"}, "Quelle in --mount type=bind fehlt."},
        {{"docker", "run", "--mount", "type=bind,src=/x,dst=/d,src=", "img"}, "Quelle in --mount type=bind fehlt."},
        {{"docker", "run", "--mount", "type=bind,dst=/d", "--mount", "type=bind,\"", "img"},
         "Quelle in --mount type=bind fehlt."}, // the earlier option's failure wins
    };
    for (const auto& [words, message] : cases)
        EXPECT_EQ(failure(words), message) << ::testing::PrintToString(words);
}

TEST_F(DockerRunParserTest, ResolvesLinksInsideTheAreasOnly)
{
    const std::string data = project + "/data";
    const std::string elsewhere = std::filesystem::canonical(temp / "elsewhere").string();
    // In the first row the link leads to the data folder, "sub" is cancelled by "..", and "x" is
    // kept although it doesn't exist. The relative row climbs three levels from the project to the
    // temporary folder and then follows the link there to "real".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {home + "/link/sub/../x/", data + "/x"},          // in the home area: resolved, also past its end
        {"~/link", data},                                 // a tilde expands into the area
        {elsewhere + "/link/x", elsewhere + "/link/x"},   // outside the areas an absolute path keeps its links
        {"../../../elsewhere/link", elsewhere + "/real"}, // relative input is always resolved
        {"/", "/"},
        {"/a//b/./c/..", "/a/b"},
        {"/var/run/docker.sock", "/var/run/docker.sock"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(DockerRunParser::resolve(path, project), expected) << path;
    // The length is given because a plain C string would end at the NUL. System calls would stop
    // there as well and see just the link, so such a path comes back unchanged.
    const std::string withNul = home + "/link" + std::string("\0/x", 3); // not cut short at the NUL
    EXPECT_EQ(DockerRunParser::resolve(withNul, "/w"), withNul);
    // This function works on the text alone: ".." removes "link" and gives the home folder.
    // Following the link first would lead to the data folder, and ".." from there to the project.
    EXPECT_EQ(DockerRunParser::absolutePath("~/link/../x", "/w"), home + "/x");
    EXPECT_EQ(DockerRunParser::absolutePath("a/./b/", "/w"), "/w/a/b");

    // The home folder of root depends on the system, so only the shape is checked: absolute, with
    // the rest kept and no tilde left.
    const auto root = DockerRunParser::resolve("~root/x", "/w");
    EXPECT_TRUE(root.starts_with('/') && root.ends_with("/x") && root.find('~') == std::string::npos) << root;
    // A tilde with an unknown user is an ordinary name below the working folder.
    EXPECT_EQ(DockerRunParser::resolve("~no-such-user-here/x", "/w"), "/w/~no-such-user-here/x");
}

TEST_F(DockerRunParserTest, HostPaths)
{
    // The beginning decides: a slash, a dot or "~/". The file need not exist.
    for (const char* path : {"/x", ".", "..", "./x", ".hidden", "~/x"})
        EXPECT_TRUE(DockerRunParser::isHostPath(path)) << path;
    // These count as volume names or as no path at all, which is why "-v ~:/x" gives no bind
    // above.
    for (const char* path : {"", "~", "~anna/x", "name", "x/y"})
        EXPECT_FALSE(DockerRunParser::isHostPath(path)) << path;
}

TEST_F(DockerRunParserTest, TypedText)
{
    // Goes the whole way from typed text: the continuation joins the two lines, $PWD becomes the
    // project folder, and the cluster "-it" is split into two long options.
    const auto run = DockerRunParser::prepareText("docker run --rm -v \"$PWD/data\":/d \\\n  -it img sh", project,
                                                  test::dockerRunHelp);
    EXPECT_EQ(run.arguments,
              (Words{"run", "--rm", "--volume=" + project + "/data:/d", "--interactive", "--tty", "img", "sh"}));
    EXPECT_TRUE(run.interactive);
    // A refusal while the text is split into words reaches the caller as the same type of failure
    // as one from the options.
    EXPECT_THROW(DockerRunParser::prepareText("docker run img | cat", project, test::dockerRunHelp), AppFailure);
}

} // namespace
} // namespace qb
