/*
 * Declares the SQLite entry point that builds all domain stores, along with the factory for each
 * store. Each factory takes the same shared Database, so the stores built by one open_stores call
 * all read and write one file.
 */
#pragma once
#include <memory>

#include "storage/sqlite/connection.hpp"
#include "storage/stores.hpp"

namespace halvo_server::sqlite {

// Every domain's store over one SQLite file (created and migrated on open).
Stores open_stores(const Options& options);

// One store per domain, sharing the database.
std::unique_ptr<AccountStore> account_store(std::shared_ptr<Database> db);
std::unique_ptr<LocationStore> location_store(std::shared_ptr<Database> db);
std::unique_ptr<TerminalStore> terminal_store(std::shared_ptr<Database> db);
std::unique_ptr<StaffStore> staff_store(std::shared_ptr<Database> db);
std::unique_ptr<SettingsStore> settings_store(std::shared_ptr<Database> db);
// Returns a SqliteMenuStore, which holds the Database for as long as the store lives.
std::unique_ptr<MenuStore> menu_store(std::shared_ptr<Database> db);
std::unique_ptr<ImageStore> image_store(std::shared_ptr<Database> db);
std::unique_ptr<OrderStore> order_store(std::shared_ptr<Database> db);
std::unique_ptr<ReceiptStore> receipt_store(std::shared_ptr<Database> db);
std::unique_ptr<MailStore> mail_store(std::shared_ptr<Database> db);
std::unique_ptr<PaymentStore> payment_store(std::shared_ptr<Database> db);
std::unique_ptr<CashStore> cash_store(std::shared_ptr<Database> db);
std::unique_ptr<ReportStore> report_store(std::shared_ptr<Database> db);
std::unique_ptr<LoyaltyStore> loyalty_store(std::shared_ptr<Database> db);
std::unique_ptr<IdempotencyStore> idempotency_store(std::shared_ptr<Database> db);

}  // namespace halvo_server::sqlite
