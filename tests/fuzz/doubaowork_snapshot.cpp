// A DoubaoWork snapshot file: one JSON document, possibly damaged or of the wrong shape.
#include "adapters/doubaowork/doubaowork.hpp"
#include "input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const runtally::fuzz::InputFile file("snapshot.json");
    const auto source = file.write(data, size);
    (void)runtally::doubaowork::parse_snapshot(source);
    return 0;
}
