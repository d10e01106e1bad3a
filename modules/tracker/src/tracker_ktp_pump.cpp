// The data pump the engine drives: wait for data, then process it; or lend
// the transports for a wait on several devices at once. The pump never
// blocks on the tracker's mutex: it try-locks, and when a request holds the
// mutex it waits on the data-ready signal, which the request thread raises
// for every batch it parses that delivered a stream or notification package.
#include "tracker_ktp.h"

tracker_error_t tracker_ktp_t::wait_for_data(uint64_t timeout_us, tracker_time_out_info_t* info, transport_t* extra) {
    if (!info) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    info->timed_out = 0;
    sif_mutex_t* m = get_mutex();
    sif_scoped_try_lock lock(m);
    // A lost data connection adds nothing to wait on: answer at once rather
    // than sleep out the time-out on every call.
    if (data_connection_lost) return TRACKER_ERROR_CONNECTION_FAILED;
    if (!m || lock.locked()) {
        if (!data_transport || !parser) return TRACKER_ERROR_CONNECTION_FAILED;
        // The last pass left data in the socket: read them before polling.
        if (more_pending) return TRACKER_ERROR_NO_ERROR;
        if (lock.locked()) drop_stale_interrupt();
        transport_t* waited_on[3] = {data_transport, interrupt, extra};
        int ready = -1;
        const transport_error_t waited = transport_wait(waited_on, extra ? 3 : 2, timeout_us, &ready);
        lock.unlock();
        if (waited == TRANSPORT_ERROR_TIMED_OUT) {
            info->timed_out = 1;
            return TRACKER_ERROR_NO_ERROR;
        }
        if (waited != TRANSPORT_ERROR_NO_ERROR) return TRACKER_ERROR_CONNECTION_FAILED;
        // Woken by the interrupt signal: a request wants the mutex, and its
        // thread will deliver what arrives meanwhile.
        if (ready != 1) return TRACKER_ERROR_NO_ERROR;
    }
    transport_t* waited_on[2] = {data_ready, extra};
    const transport_error_t waited = transport_wait(waited_on, extra ? 2 : 1, timeout_us, nullptr);
    if (waited == TRANSPORT_ERROR_TIMED_OUT) {
        info->timed_out = 1;
        return TRACKER_ERROR_NO_ERROR;
    }
    return waited == TRANSPORT_ERROR_NO_ERROR ? TRACKER_ERROR_NO_ERROR : TRACKER_ERROR_CONNECTION_FAILED;
}

// The analysis cannot follow a try-lock whose result decides the path: the
// parsing below runs only once the guard holds the mutex.
tracker_error_t tracker_ktp_t::process_data() KORVI_NO_THREAD_SAFETY_ANALYSIS {
    sif_mutex_t* m = get_mutex();
    if (!m) return TRACKER_ERROR_NO_ERROR;  // inside the on-connected function
    sif_scoped_try_lock lock(m);
    // A request is delivering. A connection already found lost stays a
    // failure, though: a request busy on it must not make the pass look like
    // a recovery to the pump, which reports each change of its result.
    if (!lock.locked()) return data_connection_lost ? TRACKER_ERROR_CONNECTION_FAILED : TRACKER_ERROR_NO_ERROR;
    if (!data_transport || !parser) return TRACKER_ERROR_CONNECTION_FAILED;
    more_pending = false;
    // Another thread may wait on the data-ready signal while this pass holds
    // the mutex: one raise for the pass, whichever way it ends.
    struct batch_end {
        tracker_ktp_t* tracker;
        ~batch_end() KORVI_NO_THREAD_SAFETY_ANALYSIS {
            tracker->report_drops();
            tracker->raise_data_ready_for_batch();
        }
    } end_of_pass{this};
    for (int chunk = 0; chunk < TRACKER_KTP_PROCESS_BATCH; ++chunk) {
        uint64_t length = 0;
        void* data = nullptr;
        const transport_error_t received = transport_receive(data_transport, &length, &data, nullptr);
        if (received != TRANSPORT_ERROR_NO_ERROR && received != TRANSPORT_ERROR_TIMED_OUT)
            return data_connection_failed();
        if (length == 0 || !data) break;
        if (length > UINT32_MAX || ktp_parser_add_data(parser, data, uint32_t(length)) != KTP_PARSER_ERROR_NO_ERROR)
            return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
        const tracker_error_t parsed = parse_all_added_data(0, nullptr, nullptr, nullptr);
        if (parsed != TRACKER_ERROR_NO_ERROR) return TRACKER_KTP_FAILED(this, parsed);
        // A piece shorter than a receive takes emptied the socket: the next
        // wait polls for more instead of a receive that finds nothing.
        if (!transport_receive_may_have_more(data_transport, length)) break;
        if (chunk + 1 == TRACKER_KTP_PROCESS_BATCH) more_pending = true;
    }
    return TRACKER_ERROR_NO_ERROR;
}

// The mutex taken here is lent to the caller's wait and let go of in
// release_transports: a hand-over across calls the analysis cannot follow.
tracker_error_t tracker_ktp_t::acquire_transports(tracker_transports_t* transports) KORVI_NO_THREAD_SAFETY_ANALYSIS {
    if (!transports) return TRACKER_KTP_FAILED(this, TRACKER_ERROR_INTERNAL);
    if (transports_lent) return TRACKER_ERROR_OPERATION_FAILED;
    sif_mutex_t* m = get_mutex();
    const bool locked = m && sif_mutex_try_lock(m);
    if (!m || locked) {
        if (!data_transport || !parser || data_connection_lost) {
            if (locked) sif_mutex_unlock(m);
            return TRACKER_ERROR_CONNECTION_FAILED;
        }
        // The mutex stays held until release_transports, so that nothing
        // disconnects the lent transports during the wait.
        if (locked) drop_stale_interrupt();
        lent_mutex = locked ? m : nullptr;
        transports_lent = true;
        transports->data = data_transport;
        transports->interrupt = interrupt;
        transports->data_ready = data_ready;
        return TRACKER_ERROR_NO_ERROR;
    }
    transports->data = nullptr;
    transports->interrupt = nullptr;
    transports->data_ready = data_ready;
    return TRACKER_ERROR_NO_ERROR;
}

tracker_error_t tracker_ktp_t::release_transports() KORVI_NO_THREAD_SAFETY_ANALYSIS {
    sif_mutex_t* m = lent_mutex;
    lent_mutex = nullptr;
    transports_lent = false;
    if (m) sif_mutex_unlock(m);
    return TRACKER_ERROR_NO_ERROR;
}
