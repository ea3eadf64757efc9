// What the database layer tells whoever watches it (the metrics): how long
// each transaction took and how many writes each group commit carried.
#pragma once

#include <cstddef>

namespace server {

class DbObserver {
public:
    virtual ~DbObserver() = default;
    // A transaction as its caller saw it: waiting for a group commit included.
    virtual void transactionDone(bool write, double seconds) = 0;
    virtual void groupCommitted(size_t writes) = 0;
};

}  // namespace server
