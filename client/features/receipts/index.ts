// What other features may use of the receipts: the store, the receipt of a sale and printing it.
export { RECEIPTS_KEY, saleReceipt, useReceipts, type ReceiptPaymentLine, type ReceiptRecord, type Tender } from './store';
export { printReceiptContent } from './print';
export { printerTarget, toPrinterConfig, toReceiptData, type PrinterTarget, type ReceiptContent, type ReceiptContentItem } from './translate';
