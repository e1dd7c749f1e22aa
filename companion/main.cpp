/*
 * Hands the whole process to TerminalMountClient::main, which does not return.
 */
#include "companion/terminal_mount_client.h"

int main(int argc, char** argv)
{
    qb::TerminalMountClient::main(argc, argv);
}
