// The interpreter's list of forms (cpu_forms.h) as the lockstep tests walk
// it: each close branch, and a delay-slot word for each row of handlers, so
// that a branch or a row added to the list reaches the tests unasked.
#pragma once

#include <vector>

#include "board/cpu_forms.h"
#include "tests/board/cpu_harness.h"

namespace lockstep {

struct ListBranch {
    const char* name;
    uint32_t op;
    bool likely;
    bool fused;                         // has fused forms with the rows marked FUSED
    bool (*taken)(uint64_t, uint64_t);  // its condition on rs and rt
};
#define ZV_TEST_BRANCH(name_, code_, likely_, fused_, cond_, ...)                             \
    {#name_, code_, likely_, kZvForms.fused[code_] != 0, [](uint64_t s, uint64_t t) -> bool { \
         (void)t;                                                                             \
         return cond_(s, t);                                                                  \
     }},
inline const std::vector<ListBranch> kListBranches = [] {
    using namespace mips;
    return std::vector<ListBranch>{ZV_NEAR_BRANCHES(ZV_TEST_BRANCH, )};
}();
#undef ZV_TEST_BRANCH

// A row as a delay slot: its first opcode on r9 and r10 (the loads and
// stores at r4 + 0x100).
struct ListRow {
    const char* name;
    uint32_t word;
    bool memory;  // a load or a store: no form for a taken slot
    bool fused;   // fused with the backward branches that have fused forms
};
enum { kShape0, kShapeS, kShapeS_MEM, kShapeST, kShapeST_MEM };
constexpr bool kShapeMemory[] = {false, false, true, false, true};
inline uint32_t row_word(int shape, std::initializer_list<uint32_t> ops,
                         std::initializer_list<uint32_t> fns) {
    using namespace mips;
    if (ops.size() == 0) return enc_r(*fns.begin(), 9, 10, 9, 3);
    return kShapeMemory[shape] ? enc_i(*ops.begin(), 4, 9, 0x100) : enc_i(*ops.begin(), 9, 9, 0x0123);
}
#define ZV_TEST_FUSED_FUSED true
#define ZV_TEST_FUSED_APART false
#define ZV_TEST_ROW(shape_, label_, ops_, fns_, writes_, fused_, ...)                                       \
    {#label_, row_word(kShape##shape_, {ZV_UNPAREN ops_}, {ZV_UNPAREN fns_}), kShapeMemory[kShape##shape_], \
     ZV_TEST_FUSED_##fused_},
inline const std::vector<ListRow> kListRows = [] {
    using namespace mips;
    return std::vector<ListRow>{ZV_FORMS(ZV_TEST_ROW)};
}();
#undef ZV_TEST_ROW
#undef ZV_TEST_FUSED_FUSED
#undef ZV_TEST_FUSED_APART

}  // namespace lockstep
