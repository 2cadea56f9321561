// "Check All but One of Each Group": see checkallbutone.h.
#include "actions/checkallbutone.h"

#include "actions/besideeventloop.h"
#include "session/duplicatelistmodel.h"

namespace pairsift {

void CheckAllButOneOfEachGroup(DuplicateListModel &list, KeepRule rule)
{
    // Taken before the wait, during which events other than user input still run. If the
    // generation differs afterwards, the facts belong to an older table and are dropped, with
    // nothing checked.
    const quint64 generation = list.generation();
    const DuplicateTableSnapshot table = list.table();
    const std::vector<qsizetype> timed = list.timedRows(rule);
    KeepRuleFacts facts;
    RunBesideEventLoop([&] { facts = ReadKeepRuleFacts(table, rule, timed); });
    if (list.generation() == generation)
        list.checkAllButOneOfEachGroup(rule, facts);
}

} // namespace pairsift
