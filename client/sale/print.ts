import { printReceipt, type OutputResult } from '../bridge/outputs';
import { toPrinterConfig, toReceiptData, type PrinterTarget, type ReceiptContent } from './receiptRecords';

/** Prints receipt content on the receipt printer; never throws, see the result's status. */
export function printReceiptContent(target: PrinterTarget, content: ReceiptContent): Promise<OutputResult> {
  return printReceipt(toPrinterConfig(target), toReceiptData(content));
}
