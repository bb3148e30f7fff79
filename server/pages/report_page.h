// The result page as a report a centre can print and hand over: the subject, the signal's quality,
// the spectra, band powers, the phases and the brain map, each section with a short plain-language
// paragraph, and a print layout (A4, sections kept whole, the centre's name and a short report
// number on every page; never the viewer address or its id).
#pragma once

#include <string>

#include "platform/json/json.h"
#include "server/store/store.h"

namespace kzc::server {

// A short number for the report, the same for the same analysis: the measurement day and six hex
// digits of a hash of the id, so it names the report without giving away the key to the page.
std::string reportNumber(const std::string& id, const std::string& recordDate);

// `offsetMinutes`: the centre's time zone, for the times the service made.
std::string reportPage(const AnalysisRow& row, const json::Json& result, int offsetMinutes);

}  // namespace kzc::server
