// The consumer's own output.h, first on its include path.
#ifndef CONSUMER_OUTPUT_H
#define CONSUMER_OUTPUT_H

namespace consumer {
// Exit status of a run that wrote its file.
constexpr int written = 0;
}  // namespace consumer

#endif
