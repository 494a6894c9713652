import { useSettings } from '../../layout/settings';
import { toast } from '../../layout/toast';
import { printReceiptContent } from './print';
import type { ReceiptRecord } from './store';
import { printerTarget, reprintContent } from './translate';

/** Reprints a stored receipt on the receipt printer and says how it went. */
export async function reprint(receipt: ReceiptRecord): Promise<void> {
  const settings = useSettings.getState();
  const result = await printReceiptContent(printerTarget(settings.printer), reprintContent(receipt, settings));
  if (result.status === 'failed') toast.error(`Print failed: ${result.error ?? ''}`);
  else if (result.status === 'skipped') toast.warning('No receipt printer is set up');
  else toast.success('Receipt printed');
}
