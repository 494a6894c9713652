import { useState } from 'react';
import { env } from '../../api/env';
import { useTerminalContext } from '../../auth/terminalContext';
import { inHost } from '../../bridge/host';
import { Check, FormSection, NumberField, SelectField, TextField } from '../../layout/components';
import { ScreenFrame } from '../../layout/ScreenFrame';
import { FEATURE_KEYS, useSettings, type BusinessProfile, type FeatureKey } from '../../config/settings';
import { THEMES, useTheme, validTheme } from '../../layout/theme';
import { toast } from '../../layout/toast';
import { useActiveCart } from '../../sale/activeCart';
import { HealthPanel } from './HealthPanel';
import { NetworkDiscovery } from './NetworkDiscovery';
import { KdsFields, PrinterFields } from './PrinterFields';
import { saveBusinessSettings } from './rules';
import { useHardwareScan } from './useHardwareScan';
import './settings.css';

const FEATURE_LABELS: Record<FeatureKey, string> = {
  tables: 'Tables', kitchenDisplay: 'Kitchen display', modifiers: 'Modifiers', combos: 'Combos', tips: 'Tips',
  giftCards: 'Gift cards', customers: 'Customers', inventory: 'Inventory', cashDrawer: 'Cash drawer',
};

export function SettingsScreen() {
  const host = inHost();
  const s = useSettings();
  const theme = useTheme((t) => t.theme);
  const setTheme = useTheme((t) => t.setTheme);
  const locationId = useTerminalContext((c) => c.locationId);
  const terminalId = useTerminalContext((c) => c.terminalId);
  const { printers, ports, scanning, refresh } = useHardwareScan(host);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      await saveBusinessSettings();
      toast.success('POS settings saved');
    } catch {
      toast.error('Failed to save POS settings');
    } finally {
      setSaving(false);
    }
  };

  const assigned = locationId != null && terminalId != null;
  const reassign = () => {
    useActiveCart.getState().clearCart();
    useTerminalContext.getState().clear();
    toast.success('Terminal assignment cleared');
  };
  const reset = () => {
    s.resetToDefaults();
    toast.success('Settings reset to defaults');
  };

  return (
    <ScreenFrame title="Settings">
      <div className="settings-screen">
        <FormSection title="Business">
          <div className="settings-grid">
            <TextField label="Business name (appears on receipt)" value={s.business.name} onChange={(name) => s.setBusiness({ name })} />
            <TextField label="Address" value={s.business.address} onChange={(address) => s.setBusiness({ address })} />
            <TextField label="Phone" value={s.business.phone} onChange={(phone) => s.setBusiness({ phone })} />
          </div>
        </FormSection>

        <FormSection title="POS Experience">
          <div className="settings-grid">
            <SelectField<BusinessProfile>
              label="Workflow"
              value={s.businessProfile}
              options={[['retail', 'Retail'], ['quick_service', 'Quick service'], ['restaurant', 'Restaurant']]}
              onChange={s.setBusinessProfile}
            />
            <SelectField label="Default theme" value={validTheme(theme)} options={THEMES.map((t) => [t.name, t.label] as const)} onChange={setTheme} />
          </div>
          <div className="settings-checks">
            {FEATURE_KEYS.map((key) => (
              <Check key={key} label={FEATURE_LABELS[key]} checked={s.features[key]} onChange={(on) => s.setFeature(key, on)} />
            ))}
          </div>
          <div>
            <button type="button" className="button primary" onClick={save} disabled={saving}>
              {saving ? 'Saving...' : 'Save Business Settings'}
            </button>
          </div>
        </FormSection>

        <FormSection title="Tax">
          <div className="settings-grid">
            <NumberField label="Tax rate (%)" step={0.01} min={0} max={100} value={s.taxRate * 100} format={(n) => n.toFixed(2)} onChange={(n) => s.setTaxRate(n / 100)} />
          </div>
        </FormSection>

        {s.features.tips ? (
          <FormSection title="Tip Presets">
            <div className="settings-grid four">
              {s.tipPresets.map((p, i) => (
                <NumberField key={i} label={`Preset ${i + 1} (%)`} step={1} min={0} max={100} value={Math.round(p * 100)} onChange={(n) => s.setTipPreset(i, n / 100)} />
              ))}
            </div>
          </FormSection>
        ) : null}

        <FormSection title="Receipt">
          <label className="field">
            <span>Footer message</span>
            <textarea rows={3} value={s.receiptFooter} onChange={(e) => s.setReceiptFooter(e.target.value)} />
          </label>
        </FormSection>

        <FormSection title="Printer & Cash Drawer">
          {host ? (
            <div className="settings-row scan-line">
              <span className="muted">{scanning ? 'Scanning hardware...' : `${printers.length} printer(s) · ${ports.length} serial port(s) detected`}</span>
              <button type="button" className="button small" onClick={refresh} disabled={scanning}>
                Refresh
              </button>
            </div>
          ) : (
            <p className="muted settings-note">Native printer and cash drawer discovery is available in the desktop app only.</p>
          )}
          <PrinterFields printer={s.printer} printers={printers} ports={ports} drawerOn={s.features.cashDrawer} />
          {host ? <NetworkDiscovery kdsShown={s.features.kitchenDisplay} /> : null}
        </FormSection>

        {host && s.features.kitchenDisplay ? (
          <FormSection title="KDS Hardware Display">
            <KdsFields kds={s.kdsHardware} ports={ports} />
          </FormSection>
        ) : null}

        {host ? (
          <FormSection title="Hardware Status">
            <HealthPanel drawerOn={s.features.cashDrawer} kdsOn={s.features.kitchenDisplay} />
          </FormSection>
        ) : null}

        <FormSection title="Workstation">
          <div className="settings-row">
            <span>
              <span className="muted">Assigned terminal: </span>
              {assigned ? `Location ${locationId} / Terminal ${terminalId}` : 'Not assigned'}
            </span>
            <button type="button" className="button" onClick={reassign} disabled={!assigned}>
              Reassign
            </button>
          </div>
          <div className="settings-grid">
            <NumberField label="Auto logout after (minutes)" min={0} value={s.autoLogoutMinutes} onChange={s.setAutoLogoutMinutes} />
          </div>
          <div className="settings-checks">
            <Check label="Speed mode (one tap to add)" checked={s.speedMode} onChange={s.setSpeedMode} />
            <Check label="Bar mode UI" checked={s.barMode} onChange={s.setBarMode} />
            <Check label="Quick access sidebar" checked={s.quickAccessSidebar} onChange={s.setQuickAccessSidebar} />
          </div>
        </FormSection>

        <div>
          <button type="button" className="button danger" onClick={reset}>
            Reset to defaults
          </button>
        </div>

        <FormSection title="About">
          <dl className="about">
            <dt>Application</dt>
            <dd>POS</dd>
            <dt>Version</dt>
            <dd>v{env.version}</dd>
          </dl>
        </FormSection>
      </div>
    </ScreenFrame>
  );
}
