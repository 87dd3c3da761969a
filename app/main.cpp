// The exporter's window program.
#include "app/startup.h"

int main(int argc, char** argv) {
    return RunExporter(argc, argv);
}
