// The creation sheet's checks and request bodies, as pure functions on tables of forms.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dashboard/logic/create_actions.h"
#include "app/dashboard/sheets/rename_sheet.h"
#include "shared/failure.h"
#include "tests/support/failure_text.h"

namespace qb::test {
namespace {

// Runs typed form input through the port and name checks, the container check and the builders of
// the engine's request bodies, and compares either the result or the German failure text. The
// container tables hold a function that alters a default form and environment, so a row states
// only what differs from the defaults. checkContainerForm has to run before containerCreateBody,
// which takes what the check returned. failureOf hands a refusal back as text, so these three
// messages must match the wording of the checks to the letter.
const std::string portMessage = "Ports müssen zwischen 1 und 65535 liegen.";
const std::string mountMessage = "Container-Mount benötigt einen absoluten Pfad unterhalb von /.";
const std::string nameMessage = "Name: Buchstaben, Ziffern, Punkt, Unterstrich und Bindestrich verwenden.";

// The text is judged as a whole: a plus sign and leading zeros are taken, while spaces, letters
// and a hex prefix are not. 0080 gives 80, so a leading zero does not mean octal. The range has to
// be tested on the full value: 73616 is 65536 + 8080 and 4294975376 is 4294967296 + 8080, so both
// would pass as 8080 if the number were cut first.
TEST(CreateActions, APortIsASignedDecimalWithinTheRangeCheckedBeforeItIsNarrowed)
{
    const struct {
        std::string text;
        std::optional<int> port;
    } cases[] = {
        {"1", 1},
        {"65535", 65535},
        {"8080", 8080},
        {"+80", 80},
        {"0080", 80},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"65536", std::nullopt},
        {"73616", std::nullopt},      // 8080 once narrowed to 16 bits
        {"4294975376", std::nullopt}, // 8080 once narrowed to 32 bits
        {"99999999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"8080 ", std::nullopt},
        {" 8080", std::nullopt},
        {"80a", std::nullopt},
        {"0x50", std::nullopt},
        {"٨٠", std::nullopt}, // digits of another script
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(parsePort(text), port) << text;
}

// Outer blanks, tabs and line feeds go first; then the first character is held to a stricter rule
// than the rest. data.v1_x-2 passes, while .web, -web and _web fail on characters that are allowed
// further in. Blanks alone are refused like empty text, and an accented letter does not count as a
// letter.
TEST(CreateActions, ANameIsTrimmedAndMustStartWithALetterOrDigit)
{
    const struct {
        std::string typed;
        std::optional<std::string> name; // none: refused
    } cases[] = {
        {"web", "web"},
        {"  web \n", "web"},
        {"\tdata.v1_x-2", "data.v1_x-2"},
        {"a", "a"},
        {"9", "9"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".web", std::nullopt},
        {"-web", std::nullopt},
        {"_web", std::nullopt},
        {"we/b", std::nullopt},
        {"we:b", std::nullopt},
        {"we b", std::nullopt},
        {"wéb", std::nullopt},
    };
    for (const auto& [typed, name] : cases) {
        if (name)
            EXPECT_EQ(checkedResourceName(typed), *name) << typed;
        else
            EXPECT_EQ(failureOf([&] { checkedResourceName(typed); }), nameMessage) << typed;
    }
}

// The id stays as HostShare's own construction leaves it. Forms refer to a share by that id, so
// two shares made here have to differ in it.
HostShare share(std::string path, bool readOnly)
{
    HostShare made;
    made.path = std::move(path);
    made.readOnly = readOnly;
    return made;
}

// change gets the environment as well as the form, since networks and the macvlan policy come from
// outside the sheet.
struct ContainerCase {
    const char* what;
    std::function<void(CreationForm&, ContainerEnvironment&)> change;
    std::string failure; // empty: accepted
};

// The order of the checks shows only in a form that breaks two rules at once: the refused macvlan
// row also has host port 73616, yet expects the policy's reason and not portMessage.
TEST(CreateActions, AContainerFormIsCheckedForTheMacvlanPolicyThenThePortsThenTheMountPath)
{
    // The row that expects this text also puts it into the environment: the check passes the
    // reason on and does not word its own.
    const std::string reason = "Macvlan ist nur mit Bridge-Anbindung verfügbar.";
    const ContainerCase cases[] = {
        {"the defaults", [](CreationForm&, ContainerEnvironment&) {}, ""},
        {"host port 65535, container port 1",
         [](CreationForm& form, ContainerEnvironment&) {
             form.hostPort = "65535";
             form.containerPort = "1";
         },
         ""},
        {"host port 73616", [](CreationForm& form, ContainerEnvironment&) { form.hostPort = "73616"; }, portMessage},
        {"host port 0", [](CreationForm& form, ContainerEnvironment&) { form.hostPort = "0"; }, portMessage},
        {"host port 65536", [](CreationForm& form, ContainerEnvironment&) { form.hostPort = "65536"; }, portMessage},
        {"host port with a trailing space", [](CreationForm& form, ContainerEnvironment&) { form.hostPort = "8080 "; },
         portMessage},
        {"host port with letters", [](CreationForm& form, ContainerEnvironment&) { form.hostPort = "http"; },
         portMessage},
        {"container port out of range", [](CreationForm& form, ContainerEnvironment&) { form.containerPort = "70000"; },
         portMessage},
        {"no host port: the container port is not read",
         [](CreationForm& form, ContainerEnvironment&) {
             // An empty host port means that nothing is published, so the container port may hold
             // any text.
             form.hostPort = "";
             form.containerPort = "web";
         },
         ""},
        {"a volume at /",
         [](CreationForm& form, ContainerEnvironment&) {
             // The root is an absolute path, but a mount has to lie below it.
             form.volumeName = "data";
             form.target = "/";
         },
         mountMessage},
        {"a share at a relative path",
         [](CreationForm& form, ContainerEnvironment&) {
             // The row adds no such share to the environment, and the path is checked all the
             // same: a chosen id in the form is enough.
             form.shareID = "00000000-0000-0000-0000-000000000001";
             form.target = "srv/www";
         },
         mountMessage},
        {"no mount: the path is not read", [](CreationForm& form, ContainerEnvironment&) { form.target = "srv"; }, ""},
        {"a macvlan network while macvlan is unavailable",
         [reason](CreationForm& form, ContainerEnvironment& environment) {
             // The form refers to the network by its Name, lan, not by its Id, n.
             form.network = "lan";
             form.hostPort = "73616";
             environment.networks = {{.Id = "n", .Name = "lan", .Driver = "macvlan"}};
             environment.macvlanUnavailableReason = reason;
         },
         reason},
        {"a macvlan network while macvlan is available",
         [](CreationForm& form, ContainerEnvironment& environment) {
             form.network = "lan";
             environment.networks = {{.Id = "n", .Name = "lan", .Driver = "macvlan"}};
             environment.macvlanAvailable = true;
         },
         ""},
    };
    for (const auto& [what, change, failure] : cases) {
        // Each row gets fresh objects because change writes into them; a value left over from one
        // row would alter the next.
        CreationForm form;
        ContainerEnvironment environment;
        change(form, environment);
        EXPECT_EQ(failureOf([&] { checkContainerForm(form, environment); }), failure.empty() ? noFailure : failure)
            << what;
    }
}

// A published port appears twice, as a key of ExposedPorts and of PortBindings, with the host port
// as a string. Without a host port, ExposedPorts stays as an empty object and PortBindings is left
// out; without a mount, Mounts is left out.
TEST(CreateActions, TheContainerBodyBindsThePortsAndMountsTheChosenShareOrVolume)
{
    const HostShare readOnlyShare = share("/home/ann/site", true);
    const HostShare writableShare = share("/srv/data", false);
    const struct {
        const char* what;
        std::function<void(CreationForm&, ContainerEnvironment&)> change;
        std::string body;
    } cases[] = {
        {"the defaults", [](CreationForm&, ContainerEnvironment&) {},
         R"({"Image":"nginx:alpine","ExposedPorts":{"80/tcp":{}},"HostConfig":{"NetworkMode":"bridge",
             "PortBindings":{"80/tcp":[{"HostIp":"0.0.0.0","HostPort":"8080"}]}}})"},
        {"no host port",
         [](CreationForm& form, ContainerEnvironment&) {
             // The image goes into the body as typed, with its outer blanks.
             form.hostPort = "";
             form.containerPort = "not a number";
             form.image = " my/app:1 ";
             form.network = "backend";
         },
         R"({"Image":" my/app:1 ","ExposedPorts":{},"HostConfig":{"NetworkMode":"backend"}})"},
        {"signs and leading zeros, IPv6 for new containers",
         [](CreationForm& form, ContainerEnvironment& environment) {
             // The body is written from the parsed numbers, not from the text: +0080 becomes "80"
             // and 007 becomes 7/tcp. IPv6 for new containers leaves HostIp empty in place of
             // 0.0.0.0.
             form.hostPort = "+0080";
             form.containerPort = "007";
             environment.ipv6ForNewContainers = true;
         },
         R"({"Image":"nginx:alpine","ExposedPorts":{"7/tcp":{}},"HostConfig":{"NetworkMode":"bridge",
             "PortBindings":{"7/tcp":[{"HostIp":"","HostPort":"80"}]}}})"},
        {"a read-only share where the guest mounted it, with \"Nur lesen\" off",
         [&](CreationForm& form, ContainerEnvironment& environment) {
             // The share's own read-only flag wins over the form's false. Source is the guest path
             // that shareMounts gives for the share's path, and the writable share comes first in
             // the list, so taking the first entry would fail.
             form.hostPort = "";
             form.shareID = readOnlyShare.id.text();
             form.readOnly = false;
             environment.shares = {writableShare, readOnlyShare};
             environment.shareMounts = {{"/home/ann/site", "/macos/home/ann/site"}};
         },
         R"({"Image":"nginx:alpine","ExposedPorts":{},"HostConfig":{"NetworkMode":"bridge","Mounts":[
             {"Type":"bind","Source":"/macos/home/ann/site","Target":"/usr/share/nginx/html","ReadOnly":true}]}})"},
        {"a writable share the guest reported no mount for",
         [&](CreationForm& form, ContainerEnvironment& environment) {
             // With no entry in shareMounts, the share's own path serves as Source.
             form.hostPort = "";
             form.shareID = writableShare.id.text();
             form.target = "/data";
             environment.shares = {writableShare};
         },
         R"({"Image":"nginx:alpine","ExposedPorts":{},"HostConfig":{"NetworkMode":"bridge","Mounts":[
             {"Type":"bind","Source":"/srv/data","Target":"/data","ReadOnly":true}]}})"},
        {"a volume",
         [](CreationForm& form, ContainerEnvironment&) {
             form.hostPort = "";
             form.volumeName = "data";
             form.readOnly = false;
         },
         R"({"Image":"nginx:alpine","ExposedPorts":{},"HostConfig":{"NetworkMode":"bridge","Mounts":[
             {"Type":"volume","Source":"data","Target":"/usr/share/nginx/html","ReadOnly":false}]}})"},
        {"a share removed from the settings meanwhile",
         [&](CreationForm& form, ContainerEnvironment&) {
             // The id matches no share any more: the form still passes the check, and the body
             // simply has no mount.
             form.hostPort = "";
             form.shareID = readOnlyShare.id.text();
         },
         R"({"Image":"nginx:alpine","ExposedPorts":{},"HostConfig":{"NetworkMode":"bridge"}})"},
    };
    for (const auto& [what, change, body] : cases) {
        CreationForm form;
        ContainerEnvironment environment;
        change(form, environment);
        const auto chosen = checkContainerForm(form, environment);
        // Both sides are compared as parsed JSON, so the line breaks inside the raw strings do not
        // count.
        EXPECT_EQ(containerCreateBody(form, environment, chosen), json::parse(body)) << what;
    }
    EXPECT_EQ(containerCreatePath("web-1"), "/containers/create?name=web-1");
    EXPECT_EQ(volumeCreateBody("data"), json::parse(R"({"Name":"data"})"));
}

// Only an object with a string under Id will do. The quoted "4f2a" is valid JSON but no object and
// gets the message, while the bare word Created is no JSON at all, so the parser's own error comes
// through.
TEST(CreateActions, TheCreatedContainerIsNamedByTheStringIdOfTheAnswer)
{
    EXPECT_EQ(createdContainerID(R"({"Id":"4f2a","Warnings":[]})"), "4f2a");
    for (const char* answer : {"{}", "[]", R"({"Id":42})", R"({"Id":null})", R"("4f2a")"})
        EXPECT_EQ(failureOf([&] { createdContainerID(answer); }), "Container-ID fehlt.") << answer;
    EXPECT_THROW(createdContainerID("Created"), json::Error);
}

// The typed name is compared untrimmed: " old " differs from old and enables the button. Running
// work disables it even for a good name.
TEST(RenameSheets, TheRenameButtonWantsANewNameThatIsNotBlank)
{
    const struct {
        std::string typed;
        bool working;
        bool enabled;
    } cases[] = {
        {"old", false, false},  {"new", false, true},   {"   ", false, false}, {"", false, false},
        {" old ", false, true}, {"\n\t", false, false}, {"new", true, false},
    };
    for (const auto& [typed, working, enabled] : cases)
        EXPECT_EQ(renameEnabled(typed, "old", working), enabled) << typed << " working " << working;
}

} // namespace
} // namespace qb::test
