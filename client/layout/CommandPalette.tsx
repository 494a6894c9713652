import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useSettings } from '../config/settings';
import { filterEntries, paletteEntries, useScreenRoutes } from './navigation';
import { useOverlays } from './overlays';

export function CommandPalette() {
  const open = useOverlays((s) => s.commandOpen);
  const setCommand = useOverlays((s) => s.setCommand);
  const profile = useSettings((s) => s.businessProfile);
  const features = useSettings((s) => s.features);
  const routes = useScreenRoutes();
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);

  const entries = useMemo(() => filterEntries(paletteEntries(routes, profile, features), query), [routes, profile, features, query]);

  useEffect(() => {
    if (open) input.current?.focus();
    else setQuery('');
  }, [open]);

  if (!open) return null;
  const close = () => setCommand(false);
  const choose = (path: string) => {
    close();
    navigate(path);
  };

  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="palette" role="dialog" aria-modal="true" aria-label="Command palette">
        <input
          ref={input}
          className="palette-search"
          placeholder="Type a command or search..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && entries[0]) choose(entries[0].path);
          }}
        />
        <ul className="palette-list" role="listbox">
          {entries.length === 0 ? <li className="palette-empty">No commands found</li> : null}
          {entries.map((entry) => (
            <li key={`${entry.path}:${entry.label}`} role="option" aria-selected={false}>
              <button type="button" className="palette-item" onClick={() => choose(entry.path)}>
                <span>{entry.label}</span>
                <span className="muted">Navigate</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
