import { useOverlays } from './overlays';

export const SHORTCUTS: [string, string][] = [
  ['Cmd/Ctrl + K', 'Open command palette'],
  ['Enter', 'Charge current order'],
  ['Esc', 'Close modal / cancel'],
  ['F1', 'Show this help'],
  ['F2', 'Apply discount'],
  ['F3', 'Refund order'],
];

export function ShortcutHelp() {
  const open = useOverlays((s) => s.helpOpen);
  const setHelp = useOverlays((s) => s.setHelp);
  if (!open) return null;
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && setHelp(false)}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="shortcut-help-title">
        <h2 id="shortcut-help-title">Keyboard shortcuts</h2>
        <p className="muted">Work faster with the keyboard.</p>
        <dl className="shortcut-list">
          {SHORTCUTS.map(([keys, action]) => (
            <div key={keys} className="shortcut-row">
              <dt>
                <kbd>{keys}</kbd>
              </dt>
              <dd>{action}</dd>
            </div>
          ))}
        </dl>
        <div className="dialog-buttons">
          <button type="button" className="button" onClick={() => setHelp(false)}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
