// zpexport: the exporter's headless front end.
#include "cli/commands.h"

int main(int argc, char** argv) {
    return RunZpexport(argc, argv);
}
