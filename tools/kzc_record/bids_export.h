// `kzc-record export-bids`: records into a BIDS dataset (EEG), written or extended.
//
// Each record becomes one run of its subject's session (the measurement date): four tasks, one
// EDF+ file with its sidecars each. Subject labels are pseudonyms kept in a file beside the
// dataset. Exporting a record again changes nothing; a damaged record is refused whole.
#pragma once

#include <span>
#include <string>

namespace kzc::record_tool {

// args: the arguments after "export-bids"; key: the record key. Returns the tool's exit code:
// 0 every record is in the dataset, 2 bad usage, 3 a record was refused (the others are
// exported), 4 the dataset could not be written.
int runExportBids(std::span<const std::string> args, const std::string& key);

}  // namespace kzc::record_tool
