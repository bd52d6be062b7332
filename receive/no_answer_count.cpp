/*
 * One process-wide atomic counter; fetch_add returns the old value, so the first unanswered round
 * returns 1.
 */
#include "receive/no_answer_count.h"

#include <atomic>

namespace receive {
namespace {
std::atomic<int32_t> noAnswerCount{0};
}  // namespace

int32_t CountRoundWithoutAnswer() {
    return noAnswerCount.fetch_add(1) + 1;
}

void ResetNoAnswerCount() {
    noAnswerCount.store(0);
}

int32_t NoAnswerCount() {
    return noAnswerCount.load();
}

}  // namespace receive
