/*
 * Passes the command line to HostProgram::run and returns its result.
 */
#include "HostProgram.h"

int main(int argc, char **argv)
{
    return HostProgram::run(argc, argv);
}
