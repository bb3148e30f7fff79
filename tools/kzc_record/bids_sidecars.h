// The texts of a BIDS dataset: the sidecars of one phase of a record, and the dataset-wide
// files and tables (the tables made from the pseudonym file, so they always agree with it).
#pragma once

#include <string>
#include <string_view>

#include "bids_layout.h"
#include "bids_pseudonyms.h"
#include "records/record_format.h"

namespace kzc::record_tool {

std::string eegJson(const BidsTask& task, double powerLineHz);
std::string channelsTsv();
std::string eventsTsv(const records::ParsedRecord& record, const BidsTask& task);
std::string eventsJson(const BidsTask& task);

std::string datasetDescriptionJson();
std::string datasetReadme();
std::string participantsJson();
std::string sessionsJson();
std::string participantsTsv(const PseudonymFile& pseudonyms);
std::string sessionsTsv(const PseudonymFile& pseudonyms, std::string_view participant);
std::string scansTsv(const PseudonymFile& pseudonyms, std::string_view participant, std::string_view session);

}  // namespace kzc::record_tool
