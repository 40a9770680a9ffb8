// A QwenWork transcript (the common coding-agent format): lines in any state of repair. Parsing must give a
// result or an error value.
#include "adapters/qwenwork/qwenwork.hpp"
#include "input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const runtally::fuzz::InputFile file("transcript.jsonl");
    const auto source = file.write(data, size);
    (void)runtally::qwenwork::parse_transcript(source);
    return 0;
}
