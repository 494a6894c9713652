import { mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test, type APIRequestContext, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, signInToken, storedState, tile } from './helpers';

const SHOTS = resolve(dirname(fileURLToPath(import.meta.url)), '../../build/artifacts/screenshots');

/** The screen at both till sizes, for a person to look at. */
async function shoot(page: Page, name: string) {
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1920, 1080], [1024, 768]] as const) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: `${SHOTS}/${name}-${w}x${h}.png` });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

interface ServiceOrder {
  id: number;
  status: string;
  total: number;
  tip: number;
  payment_method?: string;
  items?: { name: string; quantity: number }[];
}

async function serviceOrder(request: APIRequestContext, id: number): Promise<ServiceOrder> {
  const token = await signInToken(request);
  const res = await request.get(`${BASE}/pos/orders/${id}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(res.ok()).toBe(true);
  const body = (await res.json()) as ServiceOrder | { order: ServiceOrder };
  return 'order' in body ? body.order : body;
}

async function ringUp(page: Page, names: string[]) {
  await page.goto(`${BASE}/`);
  for (const name of names) await tile(page, name).click();
  await page.getByRole('button', { name: /^Charge / }).click();
  await expect(page).toHaveURL(`${BASE}/payment`);
}

interface StoredReceipt {
  id: string;
  orderId: string;
  orderNumber?: string;
  total: number;
  serverOrderId?: number;
  payments: { method: string; amount: number }[];
}

test.describe('payment', () => {
  test('card sale, receipt screen, receipt history', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await ringUp(page, ['Espresso', 'Espresso']);
    await expect(page.locator('.payment-figures > div')).toHaveText(['Subtotal$5.00', 'Tax (8%)$0.40', 'Total$5.40']);
    await expect(page.getByRole('button', { name: 'Card' })).toHaveAttribute('aria-pressed', 'true');
    await shoot(page, 'payment-card');
    await page.getByRole('button', { name: 'QR Pay' }).click();
    await expect(page.locator('.qr-code svg')).toBeVisible();
    // One confirm button, for QR too.
    const confirm = page.getByRole('button', { name: 'Confirm Payment · $5.40' });
    await expect(page.getByRole('button', { name: /^Confirm payment/i })).toHaveCount(1);
    await expect(confirm).toBeEnabled();
    await shoot(page, 'payment-qr');
    await page.getByRole('button', { name: 'Card' }).click();
    await confirm.click();

    await expect(page).toHaveURL(`${BASE}/receipt`);
    await expect(page.getByRole('heading', { name: 'Order Placed' })).toBeVisible();
    await expect(page.locator('.receipt-paper')).toContainText('Total');
    await expect(page.locator('.receipt-paper')).toContainText('$5.40');
    await shoot(page, 'receipt-after-sale');
    const [receipt] = (await storedState<{ receipts: StoredReceipt[] }>(page, 'pos-receipts'))!.receipts;
    expect(receipt).toMatchObject({ total: 5.4, payments: [{ method: 'card', amount: 5.4 }] });
    expect(await storedState(page, 'pos-active-cart')).toMatchObject({ items: [] });

    // The service prices the order itself; what the till charged beyond that it keeps as tip.
    const order = await serviceOrder(request, receipt!.serverOrderId!);
    expect(order).toMatchObject({ status: 'paid', payment_method: 'card' });
    expect(order.total + order.tip).toBeCloseTo(5.4, 6);

    await page.getByRole('button', { name: 'New Order' }).click();
    await expect(page).toHaveURL(`${BASE}/`);
    await page.goto(`${BASE}/receipts`);
    await expect(page.getByText(`Order #${receipt!.orderNumber}`)).toBeVisible();
  });

  test('cash sale with change', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await ringUp(page, ['Espresso']);
    await page.getByRole('button', { name: 'Cash' }).click();
    const confirm = page.getByRole('button', { name: 'Confirm Payment · $2.70' });
    await page.getByLabel('Amount received').fill('2.69');
    await expect(confirm).toBeDisabled();
    await page.getByLabel('Amount received').fill('5');
    await expect(page.getByText('Change: $2.30')).toBeVisible();
    await shoot(page, 'payment-cash');
    await confirm.click();
    await expect(page).toHaveURL(`${BASE}/receipt`);
    const [receipt] = (await storedState<{ receipts: StoredReceipt[] }>(page, 'pos-receipts'))!.receipts;
    expect(receipt).toMatchObject({ total: 2.7, payments: [{ method: 'cash', amount: 2.7 }] });
    const drawer = await storedState<{ movements: { type: string; amount: number; reason: string }[] }>(page, 'pos-cash-drawer');
    expect(drawer!.movements[0]).toMatchObject({ type: 'sale', amount: 2.7, reason: receipt!.orderId });
    const order = await serviceOrder(request, receipt!.serverOrderId!);
    expect(order).toMatchObject({ status: 'paid', payment_method: 'cash' });
    expect(order.total + order.tip).toBeCloseTo(2.7, 6);
  });

  test('multi-pay of a saved order with cash and card', async ({ page, context, request }) => {
    await seedWorkingTerminal(page, context, request, { profile: 'retail' });
    await page.goto(`${BASE}/`);
    await tile(page, 'Espresso').click();
    await tile(page, 'Espresso').click();
    await page.getByRole('button', { name: 'Complete Order' }).click();
    await expect(page).toHaveURL(`${BASE}/orders`);
    const token = await signInToken(request);
    const list = await request.get(`${BASE}/pos/orders?status=pending`, { headers: { Authorization: `Bearer ${token}` } });
    const orders = ((await list.json()) as { orders: ServiceOrder[] }).orders;
    const saved = orders.sort((a, b) => b.id - a.id)[0]!;

    // The service prices the order; the screen charges what it says.
    const total = (await serviceOrder(request, saved.id)).total;
    const money = (n: number) => `$${n.toFixed(2)}`;
    await page.goto(`${BASE}/payment/${saved.id}`);
    await expect(page.getByText('Items purchased')).toBeVisible();
    await expect(page.getByLabel('Remaining')).toHaveText(money(total));
    await page.getByLabel('Amount', { exact: true }).fill('4');
    await page.getByRole('button', { name: 'Add Payment' }).click();
    await page.getByRole('button', { name: 'Card', exact: true }).click();
    await page.getByRole('button', { name: 'Add Payment' }).click();
    await expect(page.getByLabel('Remaining')).toHaveText('$0.00');
    await expect(page.getByRole('list', { name: 'Payments' }).getByRole('listitem')).toHaveText([/Cash\$4\.00/, new RegExp(`Card\\${money(total - 4)}`)]);
    await shoot(page, 'multi-pay');
    await page.getByRole('button', { name: `Finalize ${money(total)}` }).click();
    await expect(page).toHaveURL(`${BASE}/receipt`);
    expect(await serviceOrder(request, saved.id)).toMatchObject({ status: 'paid', payment_method: 'cash', total, tip: 0 });
  });
});
