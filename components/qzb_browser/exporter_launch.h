// Starting the exporter with a list, as the suite's browser does.
#pragma once

#include <string>

// The exporter's window program: the suite's install folder (machine hive)
// joined with zpexporter/qzb-exporter, else the same beside this program's folder.
std::string ExporterPath();
// The movie extractor beside the exporter.
std::string ExtractorPath();
// Starts the exporter with /browser /input <list>; false when it cannot start.
bool StartExporter(const std::string& listPath);
// Reaps exporters that have ended.
void ReapExporters();
