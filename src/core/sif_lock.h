#ifndef KORVI_SIF_LOCK_H
#define KORVI_SIF_LOCK_H

#include "sif.h"

/* Holds a sif mutex for the life of the guard. */
class sif_lock {
public:
    explicit sif_lock(sif_mutex_t* mutex) : mutex_(mutex) { sif_mutex_lock(mutex_); }
    ~sif_lock() { sif_mutex_unlock(mutex_); }
    sif_lock(const sif_lock&) = delete;
    sif_lock& operator=(const sif_lock&) = delete;

private:
    sif_mutex_t* mutex_;
};

#endif
