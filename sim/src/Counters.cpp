/*
 * Adds one set of counters to another field by field, which is how CounterBoard::Commit folds a
 * delta into its running totals.
 */
#include "ostrelsim/Counters.h"

namespace ostrelsim {

Counters& Counters::operator+=(const Counters& o)
{
    // A plain sum: a total of 5 repliesSent and a delta of 2 give 7. A delta must therefore hold
    // only what is new, since adding it twice counts it twice. The fields are listed by hand, so a
    // counter without a line here would keep its old total without any error.
    datagramsReceived += o.datagramsReceived;
    malformedDropped += o.malformedDropped;
    ignoredWhileSilent += o.ignoredWhileSilent;
    probesReceived += o.probesReceived;
    probesAnswered += o.probesAnswered;
    probesDropped += o.probesDropped;
    requestsReceived += o.requestsReceived;
    requestsRepeated += o.requestsRepeated;
    recordsAnswered += o.recordsAnswered;
    repliesSent += o.repliesSent;
    datagramsSent += o.datagramsSent;
    sendErrors += o.sendErrors;
    textCommandsAccepted += o.textCommandsAccepted;
    textCommandsRefused += o.textCommandsRefused;
    dynamicValuesSent += o.dynamicValuesSent;
    repliesDropped += o.repliesDropped;
    repliesDelayed += o.repliesDelayed;
    delayOverflows += o.delayOverflows;
    repliesDuplicated += o.repliesDuplicated;
    garbageInjected += o.garbageInjected;
    wrongSequenceInjected += o.wrongSequenceInjected;
    oldTryIndexInjected += o.oldTryIndexInjected;
    silentPeriods += o.silentPeriods;
    imports += o.imports;
    importsRefused += o.importsRefused;
    connectionsClosed += o.connectionsClosed;
    protocolErrors += o.protocolErrors;
    controlRequests += o.controlRequests;
    urbsSubmitted += o.urbsSubmitted;
    urbsCompleted += o.urbsCompleted;
    urbsStalled += o.urbsStalled;
    urbsUnlinked += o.urbsUnlinked;
    unlinksTooLate += o.unlinksTooLate;
    bulkOutBytes += o.bulkOutBytes;
    bulkInBytes += o.bulkInBytes;
    statusOnlyPackets += o.statusOnlyPackets;
    inOverflows += o.inOverflows;
    return *this;
}

} // namespace ostrelsim
