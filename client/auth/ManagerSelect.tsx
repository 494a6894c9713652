import type { RosterEntry } from './records';

/** The manager whose PIN approves, chosen from the location's roster. */
export function ManagerSelect({ managers, value, disabled, onChange }: { managers: RosterEntry[]; value: number | null; disabled?: boolean; onChange(userId: number): void }) {
  return (
    <select value={value ?? ''} disabled={disabled} onChange={(e) => onChange(Number(e.target.value))}>
      {managers.map((m) => (
        <option key={m.userId} value={m.userId}>
          {m.name}
        </option>
      ))}
    </select>
  );
}
