import { api } from '../../api/catalogue';
import { unwrap } from '../../api/http';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { numberOf } from '../../offline/ids';
import { printReceiptContent } from '../../sale/print';
import { useReceipts, type ReceiptRecord } from '../../sale/receipts';
import { printerTarget, reprintContent } from '../../sale/receiptRecords';

/** The receipt with its order's number, asked of the service when the till learnt only the order's id. */
async function withNumber(receipt: ReceiptRecord): Promise<ReceiptRecord> {
  if (receipt.orderNumber !== undefined || receipt.serverOrderId === undefined) return receipt;
  try {
    const { number } = numberOf(await unwrap(api.getOrder(receipt.serverOrderId)));
    if (number === undefined) return receipt;
    useReceipts.getState().confirmOrder(receipt.orderId, receipt.serverOrderId, number);
    return useReceipts.getState().byOrder(receipt.orderId) ?? receipt;
  } catch {
    return receipt;
  }
}

/** Reprints a stored receipt on the receipt printer, marked as a copy, and says how it went. */
export async function reprint(receipt: ReceiptRecord): Promise<void> {
  const settings = useSettings.getState();
  const result = await printReceiptContent(printerTarget(settings.printer), reprintContent(await withNumber(receipt), settings));
  if (result.status === 'printed') toast.success('Receipt printed');
  else if (result.status === 'unavailable') toast.warning(`Receipt not printed: ${result.message ?? ''}`);
  else if (result.status === 'skipped') toast.warning('No receipt printer is set up');
  else toast.error(`Print failed: ${result.error ?? ''}`);
}
