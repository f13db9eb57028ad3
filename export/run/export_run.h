// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct ExportOptions;

// One run over `options`' inputs, from the list to the exit status: the
// outputs' names worked out over the whole list, the run's own files
// checked, this shard's files exported (file/export_file.h) and their sets
// handed to the commit stage that names them, then the table, the summary
// and the list of failures. 0: every file exported or skipped; 1: some
// failed; 2: the run could not start.
int RunExport(const ExportOptions& options);

// --recover: the output folder and every folder below it (links are not
// followed) put right; what could not be, one line each.
int Recover(const std::string& outputDir);

// The one way the run speaks on standard error: "vexlor-export: LINE".
void Complain(const std::string& line);
