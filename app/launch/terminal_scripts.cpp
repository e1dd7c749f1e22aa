/*
 * Builds the zsh scripts that terminal windows run, line by line as plain text, and the file names
 * for them. The Docker script sets up its environment, runs an optional command and becomes an
 * interactive shell. The VM script saves the terminal's settings, connects to a socket, and copies
 * bytes both ways until the connection ends.
 */
#include "app/launch/terminal_scripts.h"

#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {
namespace {

void line(std::string& script, const std::string& text)
{
    script += text;
    script += '\n';
}

} // namespace

std::string dockerTerminalScript(const DockerTerminal& terminal)
{
    const std::string host = "unix://" + terminal.dockerSocket;
    std::string script;
    line(script, "#!/bin/zsh");
    line(script, R"(rm -- "$0")");
    line(script, "cd -- " + shellQuote(terminal.directory) + " || exit 1");
    // Inherited settings of this kind could send Docker to another engine or make it expect TLS.
    line(script, "unset DOCKER_CONTEXT DOCKER_TLS_VERIFY DOCKER_CERT_PATH");
    line(script, "export DOCKER_HOST=" + shellQuote(host));
    line(script, "export PATH=" + shellQuote(terminal.searchPath));
    line(script, "export DOCKER_CONFIG=" + shellQuote(terminal.configDirectory));
    // An empty list still writes the tool and its "--host" words; a missing list writes no
    // command.
    if (terminal.arguments) {
        std::vector<std::string> words{terminal.dockerExecutable, "--host", host};
        words.insert(words.end(), terminal.arguments->begin(), terminal.arguments->end());
        std::string command;
        for (const auto& word : words)
            command += (command.empty() ? "" : " ") + shellQuote(word);
        line(script, command);
    }
    const std::string closing =
        terminal.arguments ? localized("Docker-Befehl beendet. Dieses Terminal verwendet weiterhin Quillbarrow.")
                           : localized("Quillbarrow-Terminal: docker run, docker compose, docker ps");
    line(script, R"(/usr/bin/printf '%s\n' )" + shellQuote(closing));
    // -f skips the user's startup files, which could change PATH or the Docker variables again.
    line(script, "exec /bin/zsh -f -i");
    return script;
}

std::string vmTerminalScript(const std::string& vmTerminalSocket)
{
    std::string script;
    line(script, "#!/bin/zsh");
    line(script, R"(/bin/rm -- "$0")");
    // Saved before anything changes, since restore_terminal needs this value.
    line(script, "tty_state=$(/bin/stty -g </dev/tty) || exit 1");
    line(script, "tty_size=$(/bin/stty size </dev/tty) || exit 1");
    line(script, "zmodload zsh/net/socket || exit 1");
    line(script, "zsocket " + shellQuote(vmTerminalSocket) + " || exit 1");
    line(script, "terminal_fd=$REPLY");
    // Empty until the background copy runs, so an earlier exit has no process to kill.
    line(script, "input_pid=");
    line(script, "restore_terminal() {");
    line(script, "    if [[ -n $input_pid ]]; then");
    line(script, R"(        kill "$input_pid" 2>/dev/null)");
    line(script, R"(        wait "$input_pid" 2>/dev/null)");
    line(script, "    fi");
    line(script, R"(    /bin/stty "$tty_state" </dev/tty)");
    line(script, "}");
    line(script, "trap restore_terminal EXIT");
    // Turns these signals into a normal exit, which runs the EXIT trap.
    line(script, "trap 'exit 0' HUP INT TERM");
    line(script, R"(/usr/bin/printf '\033]0;Quillbarrow Linux VM\007')");
    // Set after the traps, so a failure from here on still restores the terminal.
    line(script, "/bin/stty raw -echo </dev/tty || exit 1");
    // Sent before the keyboard copy starts, or typed keys could arrive ahead of the size.
    line(script, R"(/usr/bin/printf '%s\n' "$tty_size" >&$terminal_fd || exit 1)");
    line(script, "/bin/cat </dev/tty >&$terminal_fd &");
    line(script, "input_pid=$!");
    // Runs in the foreground: when the guest closes the connection, the script ends and its trap
    // stops the keyboard copy.
    line(script, "/bin/cat <&$terminal_fd");
    return script;
}

std::string terminalScriptName(const Uuid& id)
{
    return "terminal-" + id.text() + ".command";
}

} // namespace qb
