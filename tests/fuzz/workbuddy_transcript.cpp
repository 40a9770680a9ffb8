// A WorkBuddy transcript: lines of JSON in any state of repair. Parsing must give a result or an error value.
#include "adapters/workbuddy/workbuddy.hpp"
#include "input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const runtally::fuzz::InputFile file("transcript.jsonl");
    const auto source = file.write(data, size);
    (void)runtally::workbuddy::parse_transcript(source, true);
    return 0;
}
