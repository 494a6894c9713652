#pragma once
// Every domain's storage interface, for a backend to implement and for a
// domain to name the few stores it is given.
#include "domains/cash/store.hpp"
#include "domains/idempotency/store.hpp"
#include "domains/images/store.hpp"
#include "domains/locations/store.hpp"
#include "domains/loyalty/store.hpp"
#include "domains/mail/store.hpp"
#include "domains/menu/store.hpp"
#include "domains/orders/store.hpp"
#include "domains/payments/store.hpp"
#include "domains/receipts/store.hpp"
#include "domains/reports/store.hpp"
#include "domains/settings/store.hpp"
#include "domains/staff/store.hpp"
#include "domains/terminals/store.hpp"
#include "identity/store.hpp"
