// What other features may use of the cash drawer: the ledger.
export { expectedCash, useCashDrawer, type CashMovement, type CashMovementType } from './ledger';
