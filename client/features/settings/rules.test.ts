import { beforeEach, describe, expect, it } from 'vitest';
import { useSelfHostTestServer } from '../../api/testServer';
import { DEFAULT_KDS_HARDWARE, DEFAULT_PRINTER, DEFAULT_SETTINGS, PROFILE_FEATURES, restoreSettings, useSettings } from '../../config/settings';
import { useTheme } from '../../layout/theme';
import { printerTarget, toPrinterConfig } from '../../sale/receiptRecords';
import { applySavedSettings, healthCheckConfig, saveBusinessSettings, suggestedSubnet, testPageReceipt } from './rules';

const service = useSelfHostTestServer();

beforeEach(() => {
  useSettings.setState({ ...DEFAULT_SETTINGS });
  useSettings.getState().resetToDefaults();
  useTheme.setState({ theme: 'dark', serviceTheme: null });
});

const store = () => useSettings.getState();

describe('settings store rules', () => {
  it.each([
    [12.5, 0.125],
    [150, 1],
    [-3, 0],
    [Number.NaN, 0],
    [0, 0],
  ])('tax rate entered as %s%% stores %s', (percent, stored) => {
    store().setTaxRate(percent / 100);
    expect(store().taxRate).toBeCloseTo(stored, 10);
  });

  it.each([
    [9, 5],
    [0, 1],
    [2.6, 3],
    [-1, 1],
    ['x', 1],
  ])('copies %s stores %s, and other printer keys are kept', (copies, stored) => {
    store().setPrinter({ transport: 'network', networkHost: '10.0.0.5' });
    store().setPrinter({ copies: copies as number });
    expect(store().printer).toMatchObject({ copies: stored, transport: 'network', networkHost: '10.0.0.5' });
  });

  it('tip presets are kept as fractions within 0-1', () => {
    store().setTipPreset(1, 0.25);
    store().setTipPreset(3, 2);
    expect(store().tipPresets).toEqual([0.1, 0.25, 0.18, 1]);
  });

  it('a fresh terminal and a reset have the documented defaults, as copies no edit can reach', () => {
    expect(store().printer).toEqual({
      transport: 'windows', name: 'Default', serialPort: '', serialBaudRate: 9600, networkHost: '', networkPort: 9100, copies: 1, cashDrawerKick: true, drawerPin: 2,
    });
    expect(store().kdsHardware).toEqual({ transport: 'none', serialPort: '', serialBaudRate: 9600, networkHost: '', networkPort: 9000 });

    store().setBusiness({ name: 'Cafe Uno' });
    store().setBusinessProfile('restaurant');
    store().setPrinter({ transport: 'serial', charset: 'pc858' });
    store().setSpeedMode(true);
    store().resetToDefaults();
    expect(store()).toMatchObject({ businessProfile: 'retail', features: PROFILE_FEATURES.retail, speedMode: false });
    expect(store().business.name).toBe('My Business');
    expect(store().printer).toEqual(DEFAULT_PRINTER);

    // Edits after a reset must not leak into the defaults the next reset uses.
    store().setFeature('tables', true);
    (store().tipPresets as number[])[0] = 0.5;
    store().resetToDefaults();
    expect(store().features.tables).toBe(false);
    expect(store().tipPresets[0]).toBe(0.1);
    expect(PROFILE_FEATURES.retail.tables).toBe(false);
  });

  it('the account business replaces typed business details only when the account changes', () => {
    const account = { name: 'Corner Bistro', address: '1 Main St', phone: '555' };
    store().applyAccountBusiness(account);
    expect(store().business).toEqual(account);
    store().setBusiness({ name: 'Bistro on the Corner' });
    store().applyAccountBusiness({ ...account }); // the next start, same account record
    expect(store().business.name).toBe('Bistro on the Corner');
    store().applyAccountBusiness({ ...account, phone: '556' });
    expect(store().business).toEqual({ ...account, phone: '556' });
    store().resetToDefaults();
    store().applyAccountBusiness({ ...account, phone: '556' });
    expect(store().business.name).toBe('Corner Bistro');
  });

  it('a saved store from before the character set keeps it absent and fills other new keys', () => {
    const restored = restoreSettings({ printer: { transport: 'serial', copies: 7 }, kdsHardware: { transport: 'network' } }, { ...DEFAULT_SETTINGS });
    expect(restored.printer).toEqual({ ...DEFAULT_PRINTER, transport: 'serial', copies: 5 });
    expect(restored.kdsHardware).toEqual({ ...DEFAULT_KDS_HARDWARE, transport: 'network' });
  });
});

describe('health check request', () => {
  const nulls = { printer_serial_port: null, printer_baud_rate: null, printer_host: null, printer_port: null, printer_name: null };
  const drawer = { drawer_transport: 'printer', drawer_serial_port: null, drawer_baud_rate: null, drawer_host: null, drawer_port: null };
  const noKds = { kds_transport: 'none', kds_serial_port: null, kds_baud_rate: null, kds_host: null, kds_port: null };

  it.each([
    ['a fresh terminal', {}, {}, { ...nulls, printer_transport: 'windows', printer_name: 'Default', ...drawer, ...noKds }],
    [
      'a network printer, no kitchen device',
      { transport: 'network', networkHost: ' 10.0.0.9 ', networkPort: 9101, name: 'Ignored', serialPort: '/dev/ttyS0' },
      {},
      { ...nulls, printer_transport: 'network', printer_host: ' 10.0.0.9 ', printer_port: 9101, ...drawer, ...noKds },
    ],
    [
      'a serial printer and a serial kitchen device',
      { transport: 'serial', serialPort: '/dev/ttyUSB0', serialBaudRate: 115200 },
      { transport: 'serial', serialPort: '/dev/ttyS1', serialBaudRate: 19200, networkHost: '10.0.0.2' },
      { ...nulls, printer_transport: 'serial', printer_serial_port: '/dev/ttyUSB0', printer_baud_rate: 115200, ...drawer, kds_transport: 'serial', kds_serial_port: '/dev/ttyS1', kds_baud_rate: 19200, kds_host: null, kds_port: null },
    ],
    [
      'a network kitchen device',
      {},
      { transport: 'network', networkHost: '10.0.0.3', networkPort: 9000 },
      { ...nulls, printer_transport: 'windows', printer_name: 'Default', ...drawer, kds_transport: 'network', kds_serial_port: null, kds_baud_rate: null, kds_host: '10.0.0.3', kds_port: 9000 },
    ],
  ])('%s', (_, printer, kds, expected) => {
    const config = healthCheckConfig({ ...DEFAULT_PRINTER, ...printer }, { ...DEFAULT_KDS_HARDWARE, ...kds });
    expect(config).toEqual(expected);
    expect(config).not.toHaveProperty('retry_count');
  });

  it('keeps the drawer in the request with the drawer switch off', () => {
    store().setFeature('cashDrawer', false);
    expect(healthCheckConfig(store().printer, store().kdsHardware).drawer_transport).toBe('printer');
  });
});

describe('saving business settings', () => {
  it('sends the four fields in snake_case and applies the answer over the local edits', async () => {
    store().setBusinessProfile('retail');
    store().setFeature('inventory', false);
    store().setReceiptFooter('Local footer');
    useTheme.getState().setTheme('slate');
    service().reply('/pos/settings', {
      body: { settings: { business_profile: 'restaurant', features: { tables: false, gift_cards: false }, receipt_footer: 'Server footer', theme: 'aurora' } },
    });

    await saveBusinessSettings();

    const sent = service().seen.find((r) => r.method === 'PUT');
    expect(sent?.body).toEqual({
      business_profile: 'retail',
      theme: 'slate',
      features: { ...Object.fromEntries(Object.entries(PROFILE_FEATURES.retail).map(([k, v]) => [k.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`), v])), inventory: false },
      receipt_footer: 'Local footer',
    });
    // The server's profile brings its own switches, then its switches go on top.
    expect(store().businessProfile).toBe('restaurant');
    expect(store().features).toEqual({ ...PROFILE_FEATURES.restaurant, tables: false, giftCards: false });
    expect(store().receiptFooter).toBe('Server footer');
    expect(useTheme.getState()).toMatchObject({ theme: 'aurora', serviceTheme: 'aurora' });
  });

  it('rejects on a failure and leaves the local edits', async () => {
    store().setReceiptFooter('Mine');
    service().reply('/pos/settings', { status: 403, body: { error: 'Only a manager may do that.' } });
    await expect(saveBusinessSettings()).rejects.toBeTruthy();
    expect(store().receiptFooter).toBe('Mine');
  });

  it.each([
    ['no settings record', {}],
    ['an unknown profile and theme', { settings: { businessProfile: 'casino', theme: 'neon' } }],
  ])('an answer with %s changes nothing it does not name validly', (_, answer) => {
    store().setBusinessProfile('quick_service');
    applySavedSettings(answer);
    expect(store().businessProfile).toBe('quick_service');
    expect(store().features).toEqual(PROFILE_FEATURES.quick_service);
    expect(useTheme.getState().theme).toBe('dark');
  });
});

describe('test page', () => {
  it('is a receipt the host accepts, with the settings used and a 42-column ruler', () => {
    const printer = { ...DEFAULT_PRINTER, transport: 'network', networkHost: '192.168.1.50', networkPort: 9100, charset: 'pc858' };
    const r = testPageReceipt(printer, false);
    expect(r).toMatchObject({
      business_name: 'Halvo POS test page',
      business_address: 'Printer: network 192.168.1.50:9100',
      business_phone: 'Drawer kick: off',
      open_drawer: false,
      drawer_pin: null,
    });
    const [, tens, units] = (r.footer_message ?? '').split('\n');
    expect(tens).toBe('.........1.........2.........3.........4..');
    expect(units).toHaveLength(42);
    expect(units!.endsWith('12')).toBe(true);
    // The host's reconciliation: total = subtotal - discount + tax + tip, paid covers it, items add up.
    expect(r.items.length).toBeGreaterThan(0);
    for (const i of r.items) expect(i.quantity * i.unit_price).toBe(i.total);
    expect(r.subtotal - r.discount_amount + r.tax_amount + r.tip_amount).toBe(r.total);
    expect(r.amount_paid - r.total).toBe(r.change_due);
  });

  it.each([
    [{ transport: 'serial', serialPort: '/dev/ttyUSB0', serialBaudRate: 19200, drawerPin: 5 }, 'Printer: serial /dev/ttyUSB0 at 19200 baud', 5],
    [{ transport: 'windows', name: 'TM-T20' }, 'Printer: print queue TM-T20', 2],
  ])('kicks the drawer only when asked, on the configured pin', (printer, address, pin) => {
    const r = testPageReceipt({ ...DEFAULT_PRINTER, ...printer }, true);
    expect(r).toMatchObject({ business_address: address, business_phone: `Drawer kick: pin ${pin}`, open_drawer: true, drawer_pin: pin });
  });
});

describe('character set on the way to the host', () => {
  it.each([
    [undefined, undefined],
    ['utf8', undefined],
    ['pc866', 'pc866'],
  ])('printer charset %s is sent as %s', (charset, sent) => {
    for (const transport of ['windows', 'serial', 'network']) {
      const config = toPrinterConfig(printerTarget({ ...DEFAULT_PRINTER, transport, serialPort: '/dev/ttyS0', networkHost: '10.0.0.1', charset }));
      expect(config.charset).toBe(sent);
      if (!sent) expect(config).not.toHaveProperty('charset');
    }
  });
});

describe('subnet to scan', () => {
  it.each([
    ['http://192.168.7.20:8080/', '192.168.7'],
    ['http://10.1.2.3/', '10.1.2'],
    ['http://172.20.0.4:8080/', '172.20.0'],
    ['http://172.32.0.4:8080/', '192.168.1'],
    ['http://127.0.0.1:8080/', '192.168.1'],
    ['https://pos.example.com/', '192.168.1'],
    ['not a url', '192.168.1'],
    [null, '192.168.1'],
  ])('service at %s suggests %s', (url, prefix) => {
    expect(suggestedSubnet(url)).toBe(prefix);
  });
});
