export function PulseBar({ width = '100%' }: { width?: string }) {
  return <div className="pulse-bar" style={{ width }} aria-hidden="true" />;
}

export function TileGrid({ count = 9, columns = 3 }: { count?: number; columns?: number }) {
  return (
    <div className="tile-grid" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="tile pulse" style={{ animationDelay: `${i * 60}ms` }} />
      ))}
    </div>
  );
}
