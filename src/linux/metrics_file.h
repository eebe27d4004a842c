// The metrics file (--metrics-file): written whole under a temporary name
// beside it and renamed over it, so that a reader (the node exporter's
// textfile collector) never reads half of one.
#pragma once

#include <string>

// Writes `text` as the file at `path`. False, with errno, when it could not
// be written; the file there before, if any, is then left as it was.
bool WriteMetricsFile(const std::string& path, const std::string& text);
