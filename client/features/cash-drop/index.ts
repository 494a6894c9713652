// What other features may use of the cash drawer: the ledger and the float asked before a cash sale.
export { FloatPrompt } from './FloatPrompt';
export { expectedCash, useCashDrawer, type CashMovement, type CashMovementType } from './ledger';
