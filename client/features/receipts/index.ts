// What other features may use of the receipts: the store, the receipt of a sale and printing it.
export { RECEIPTS_KEY, receiptNumber, saleReceipt, useReceipts, type PrintedReceipt, type ReceiptPaymentLine, type ReceiptRecord, type Tender } from './store';
export { printReceiptContent } from './print';
export { printerTarget, reprintContent, shopLines, toPrinterConfig, toReceiptData, type PrinterTarget, type ReceiptContent, type ReceiptContentItem } from './translate';
