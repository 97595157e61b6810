// store_recovery.h: putting a store's connection back in order after a C++
// exception (std::bad_alloc, say) left an operation half done.
//
// Every store operation works inside transactions it opens itself, so what
// an interrupted one changed is undone by rolling back the transaction it
// left open; the connection's in-memory companions (the impact index) are
// dropped, to be read again. The callers (the method frames of src/py) then
// release the connection lock as after any failure, and the store stays
// usable. Only when the roll-back itself fails is the lock left poisoned.
#pragma once

#include "graph/store.h"

namespace holvek {

// Undoes what an operation that threw left behind on `conn`.
// `was_in_transaction` is whether a transaction was open when the
// operation began: then the operation's own part was a savepoint, undone
// as the exception unwound it, and the outer transaction stays its
// owner's. Returns false when a transaction the operation opened is still
// open (its roll-back failed), true when the connection is back in order.
// Never throws.
bool recover_after_exception(StoreConnection& conn, bool was_in_transaction) noexcept;

}  // namespace holvek
