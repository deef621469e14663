// The entry point of the main program.
#include <app/program/tav_app.h>
#include <app/tav_startupguard.h>

// Crash marker and start-up copy of the configuration, from static
// initialisation until a normal process exit.
static startup_guard the_startup_guard;

int main(int argc, char** argv) { return tav_run_program(argc, argv); }
