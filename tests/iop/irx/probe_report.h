/* What the probe modules share: a report of 64 words that an RPC server on
 * its own thread answers to every call (the SID is the module's
 * PROBE_REPORT_SID), a thread started in one call, the system clock's low
 * word, and the entry's work of a probe that runs on one thread. Included
 * once by each probe. */
#ifndef VEXRA_TESTS_IOP_PROBE_REPORT_H
#define VEXRA_TESTS_IOP_PROBE_REPORT_H

#include <sif_rpc_server.h>

static volatile uint32_t report[64];
static uint32_t reportBuffer[64];

static uint32_t now(void)
{
    iop_sys_clock_t clock;
    GetSystemTime(&clock);
    return clock.low;
}

static int startThread(void (*entry)(void*), int priority, void* argument)
{
    iop_thread_t thread = {TH_C, 0, entry, 0x400, priority};
    int id = CreateThread(&thread);
    StartThread(id, argument);
    return id;
}

static void* serveReport(int function, void* data, int size)
{
    (void)function;
    (void)size;
    memcpy(data, (void*)report, sizeof report);
    return data;
}

static SifRpcService_t reportService = {PROBE_REPORT_SID, serveReport, reportBuffer};

/* The server runs at priority 10, above every probe thread. */
static void startReportServer(void) { sifServeRpc(&reportService, 10); }

/* A module entry's work for a probe that runs on one thread of priority 80. */
static int startProbe(void (*probe)(void*))
{
    startReportServer();
    startThread(probe, 80, 0);
    return MODULE_RESIDENT_END;
}

#endif
