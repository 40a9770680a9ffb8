// Parsing one QwenWork unit: a transcript of its own or the database (see transcript.cpp and database.cpp).

#include "adapters/qwenwork/qwenwork.hpp"

namespace runtally {

Result<ParsedSource> QwenWorkAdapter::parse(const SourceRef& source, const std::filesystem::path& root,
                                            bool keep_titles) const {
    if (source.path.filename().native().ends_with(qwenwork::kTranscriptExtension)) {
        return qwenwork::parse_transcript(source);
    }
    return qwenwork::parse_database(source, root, keep_titles);
}

} // namespace runtally
