// A bill split into a cash part and a card part, from the sale screen and from the orders
// list: every part keeps its receipt under the order's number, and the cash reaches the register.
import { expect, test, type APIRequestContext, type BrowserContext, type Page } from '@playwright/test';
import { BASE, seedWorkingTerminal, shoot, signInToken, staffSession, storedState, tile } from './helpers';

const money = (n: number) => `$${n.toFixed(2)}`;

interface ServiceOrder {
  id: number;
  number: number;
  status: string;
  total: number;
  tip: number;
}

interface StoredReceipt {
  orderId: string;
  orderNumber?: string;
  serverOrderId?: number;
  total: number;
  payments: { method: string; amount: number }[];
}

async function api<T>(request: APIRequestContext, path: string): Promise<T> {
  const res = await request.get(`${BASE}${path}`, { headers: { Authorization: `Bearer ${await signInToken(request)}` } });
  expect(res.ok()).toBe(true);
  return (await res.json()) as T;
}

const serviceOrder = (request: APIRequestContext, id: number) => api<ServiceOrder>(request, `/pos/orders/${id}`);

async function openSession(request: APIRequestContext): Promise<{ id: number; expected_cash: number; opening_float: number } | undefined> {
  const { sessions } = await api<{ sessions: { id: number; status: string; terminal_id: number; expected_cash: number; opening_float: number }[] }>(request, '/pos/sessions');
  return sessions.find((s) => s.status === 'open' && s.terminal_id === 1);
}

/** A manager at terminal 1 with a fresh register: whatever another test left open is closed, then a float of 50. */
async function freshRegister(page: Page, context: BrowserContext, request: APIRequestContext) {
  const token = await signInToken(request);
  const session = await staffSession(request, token);
  const open = await openSession(request);
  if (open) {
    const res = await request.post(`${BASE}/pos/sessions/${open.id}/close`, {
      headers: { Authorization: `Bearer ${token}`, 'X-Staff-Session': session },
      data: { closing_float: open.expected_cash },
    });
    expect(res.ok()).toBe(true);
  }
  const roster = await api<{ roster: { user_id: number; name: string }[] } | { user_id: number; name: string }[]>(request, '/pos/access/location-roster?location_id=1');
  const manager = (Array.isArray(roster) ? roster : roster.roster).find((p) => p.name === 'Maria Manager')!;
  await seedWorkingTerminal(page, context, request, {
    profile: 'restaurant',
    staffSession: session,
    employee: { id: String(manager.user_id), posUserId: String(manager.user_id), locationId: 1, name: 'Maria Manager', role: 'manager', capabilities: {} },
  });
  await page.goto(`${BASE}/cash-drop`);
  await page.getByRole('button', { name: 'float' }).click();
  await page.getByPlaceholder('Amount').fill('50');
  await page.getByRole('button', { name: 'Record' }).click();
  await expect(page.getByText(/Opening float set to \$50\.00/)).toBeVisible();
  await expect.poll(async () => (await openSession(request))?.opening_float).toBe(50);
}

/** On the multi-pay screen: cash first (handing over `handed`), the rest by card; back on the receipt screen. */
async function payCashThenCard(page: Page, cash: string | null, handed: string) {
  await expect(page.getByText('Items purchased')).toBeVisible();
  await page.getByRole('button', { name: 'Cash', exact: true }).click();
  await page.getByLabel('Amount', { exact: true }).fill(handed);
  await page.getByRole('button', { name: 'Add Payment' }).click();
  if (cash !== null) {
    await page.getByRole('button', { name: 'Card', exact: true }).click();
    await page.getByRole('button', { name: 'Add Payment' }).click();
  }
  await expect(page.getByLabel('Remaining')).toHaveText('$0.00');
  await page.getByRole('button', { name: /^Finalize / }).click();
  await expect(page).toHaveURL(`${BASE}/receipt`);
}

const receipts = async (page: Page) => (await storedState<{ receipts: StoredReceipt[] }>(page, 'pos-receipts'))!.receipts;

test('a sale split at the table: one ticket in cash, one by card, each with its receipt, the cash in the register', async ({ page, context, request }) => {
  await freshRegister(page, context, request);
  await page.goto(`${BASE}/`);
  await tile(page, 'Espresso').click();
  await tile(page, 'Latte').click();
  await page.getByRole('button', { name: 'Split Pay' }).click();
  await expect(page).toHaveURL(`${BASE}/split-bill/current`);
  await expect(page.getByText('Current sale')).toBeVisible();
  await page.getByLabel('Seat for Latte').selectOption('2');
  // Espresso 2.50 with 8 % tax on seat 1.
  await expect(page.locator('.seat-tile').first()).toHaveText('Seat 1$2.70');
  await shoot(page, 'split');
  await page.getByRole('button', { name: 'Confirm Split' }).click();
  await expect(page.getByText('Split into 2 tickets', { exact: true })).toBeVisible();
  await expect(page).toHaveURL(/\/split-bill\/\d+\?tickets=\d+,\d+$/);
  const [first, second] = new URL(page.url()).searchParams.get('tickets')!.split(',').map(Number) as [number, number];
  expect(await storedState(page, 'pos-active-cart')).toMatchObject({ items: [], serverOrderId: null });
  const [one, two] = [await serviceOrder(request, first), await serviceOrder(request, second)];
  expect(one.total).toBeCloseTo(2.7, 6);
  await expect(page.getByRole('list', { name: 'Tickets' }).getByRole('listitem')).toHaveText([
    new RegExp(`Ticket 1 · #${one.number}.*1x Espresso.*\\${money(one.total)}Pay ticket 1`),
    new RegExp(`Ticket 2 · #${two.number}.*1x Latte.*\\${money(two.total)}Pay ticket 2`),
  ]);
  await shoot(page, 'split-tickets');

  await page.getByRole('button', { name: 'Pay ticket 1' }).click();
  await expect(page).toHaveURL(new RegExp(`/payment/${first}\\?back=`));
  await payCashThenCard(page, null, '5');
  await expect(page.getByText(`Order #${one.number} ·`)).toBeVisible();
  const paper = page.getByRole('article', { name: 'Receipt preview' });
  await expect(paper).toContainText(`Order #${one.number}`);
  await expect(paper.locator('.receipt-row:not(li)')).toHaveText(['Subtotal$2.50', 'Tax$0.20', 'Total$2.70', 'Cash$2.70', 'Tendered$5.00', 'Change$2.30']);
  await shoot(page, 'receipt-split-cash');
  await page.getByRole('button', { name: 'Other tickets' }).click();
  await expect(page.getByRole('list', { name: 'Tickets' }).getByRole('listitem').first()).toContainText('Paid');

  await page.getByRole('button', { name: 'Pay ticket 2' }).click();
  await page.getByRole('button', { name: 'Card', exact: true }).click();
  await page.getByRole('button', { name: 'Add Payment' }).click();
  await page.getByRole('button', { name: /^Finalize / }).click();
  await expect(page).toHaveURL(`${BASE}/receipt`);
  await expect(page.getByRole('article', { name: 'Receipt preview' })).toContainText(`Order #${two.number}`);
  await page.getByRole('button', { name: 'Other tickets' }).click();
  await expect(page.getByText('All tickets paid')).toBeVisible();

  expect(await serviceOrder(request, first)).toMatchObject({ status: 'paid' });
  expect(await serviceOrder(request, second)).toMatchObject({ status: 'paid' });
  const [cardReceipt, cashReceipt] = await receipts(page);
  expect(cashReceipt).toMatchObject({ orderNumber: String(one.number), serverOrderId: first, payments: [{ method: 'cash', amount: 2.7 }] });
  expect(cardReceipt).toMatchObject({ orderNumber: String(two.number), serverOrderId: second, payments: [{ method: 'card', amount: two.total }] });
  // The register holds the float and the cash share, here and on the service.
  expect((await openSession(request))!.expected_cash).toBeCloseTo(52.7, 6);
  await page.goto(`${BASE}/close-session`);
  await expect(page.getByLabel('Expected cash in drawer')).toHaveText('$52.70');
});

test('an order from the orders list paid part cash, part card: receipt under its number, the cash in the register', async ({ page, context, request }) => {
  await freshRegister(page, context, request);
  await page.goto(`${BASE}/`);
  for (const name of ['Espresso', 'Espresso', 'Latte']) await tile(page, name).click();
  await page.getByRole('button', { name: 'Complete Order' }).click();
  await expect(page).toHaveURL(`${BASE}/orders`);
  const { orders } = await api<{ orders: ServiceOrder[] }>(request, '/pos/orders?status=pending');
  const saved = orders.sort((a, b) => b.id - a.id)[0]!;
  await page.locator('.order-row', { hasText: `#${saved.number}` }).first().click();
  await expect(page).toHaveURL(`${BASE}/payment/${saved.id}`);
  await expect(page.getByLabel('Remaining')).toHaveText(money(saved.total));
  await shoot(page, 'multi-pay');
  await payCashThenCard(page, 'card', '4');
  const paper = page.getByRole('article', { name: 'Receipt preview' });
  await expect(paper).toContainText(`Order #${saved.number}`);
  await expect(paper.locator('.receipt-payment')).toHaveText(['Cash$4.00', `Card${money(saved.total - 4)}`, 'Tendered' + money(saved.total), 'Change$0.00']);
  await shoot(page, 'receipt-multi-pay');

  const [stored] = await receipts(page);
  expect(stored).toMatchObject({ orderNumber: String(saved.number), serverOrderId: saved.id, total: saved.total });
  expect(await serviceOrder(request, saved.id)).toMatchObject({ status: 'paid' });
  expect((await openSession(request))!.expected_cash).toBeCloseTo(54, 6);
  await page.goto(`${BASE}/close-session`);
  await expect(page.getByLabel('Expected cash in drawer')).toHaveText('$54.00');

  // The receipt's number finds it in the history.
  await page.goto(`${BASE}/receipts`);
  await page.getByPlaceholder('Search receipts...').fill(`#${saved.number}`);
  await expect(page.locator('.receipt-entry')).toHaveCount(1);
  await expect(page.locator('.receipt-entry')).toContainText(`Order #${saved.number}`);
});

test('a sale made while the service is away shows its local reference, then the order number once it syncs', async ({ page, context, request }) => {
  await seedWorkingTerminal(page, context, request, { profile: 'retail' });
  await page.goto(`${BASE}/`);
  await tile(page, 'Espresso').click();
  await page.getByRole('button', { name: /^Charge / }).click();
  await page.route('**/pos/orders**', (route) => route.abort('connectionrefused'));
  await page.getByRole('button', { name: /^Confirm Payment/ }).click();
  await expect(page).toHaveURL(`${BASE}/receipt`);
  const [waiting] = await receipts(page);
  expect(waiting!.orderNumber).toBeUndefined();
  await expect(page.getByRole('article', { name: 'Receipt preview' })).toContainText(`Order #${waiting!.orderId}`);

  await page.unroute('**/pos/orders**');
  await page.evaluate(() => window.dispatchEvent(new Event('halvo-local-first-sync')));
  await expect.poll(async () => (await receipts(page))[0]!.orderNumber, { timeout: 15000 }).toMatch(/^\d+$/);
  const [synced] = await receipts(page);
  expect(String((await serviceOrder(request, synced!.serverOrderId!)).number)).toBe(synced!.orderNumber);
  await expect(page.getByRole('article', { name: 'Receipt preview' })).toContainText(`Order #${synced!.orderNumber}`);
});
