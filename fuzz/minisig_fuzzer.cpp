// libFuzzer target for the ".minisig" parser and the checks that follow it.
// Build and run with fuzz/minisig_build.sh; not part of the normal build.
#include "platform/MinisignVerifier.h"

#include <cstddef>
#include <cstdint>

namespace {

// A throw-away key pair made for fuzzing only; seeds signed with it let inputs reach the
// signature and trusted-comment checks, not just the parser.
constexpr char FuzzPublicKey[] = "RWQslRtfI0h0TuN/BRviL9b4rSZRc2oQnpuuYYrJXklID0yrGzvL7TIv";
constexpr char FuzzPayload[] = "fuzz payload\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MinisignVerifier verifier{QByteArrayView(FuzzPublicKey)};
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto signature = MinisignVerifier::parseSignature(input)) {
        // A parsed signature always has a known algorithm and a trusted comment without line ends.
        if (signature->trustedComment.contains('\n'))
            __builtin_trap();
    }
    verifier.verifyData(QByteArrayView(FuzzPayload), input);
    MinisignVerifier::parsePublicKey(input);
    return 0;
}
