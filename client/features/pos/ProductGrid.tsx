import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { resolveImageUrl } from '../../api/images';
import { formatMoney } from '../../money/money';
import { stockBadge, type MenuItem } from './menu';

const MIN_TILE = 150;
const GAP = 10;
const ROW = 164;
const OVERSCAN_ROWS = 2;

interface TileProps {
  item: MenuItem;
  currency: string;
  inventory: boolean;
  fileBase?: string | undefined;
  onTap(item: MenuItem): void;
}

export const ProductTile = memo(function ProductTile({ item, currency, inventory, fileBase, onTap }: TileProps) {
  const image = resolveImageUrl(item.image, fileBase);
  const badge = stockBadge(item.stock, inventory);
  return (
    <button
      type="button"
      className={`product-tile${item.available ? '' : ' unavailable'}`}
      disabled={!item.available}
      data-product-id={item.id}
      onClick={() => onTap(item)}
    >
      <span className="product-visual">
        {image ? <img src={image} alt="" loading="lazy" decoding="async" draggable={false} /> : <span className="product-initial">{item.name.charAt(0).toUpperCase()}</span>}
        {badge ? <span className="stock-badge">{badge}</span> : null}
      </span>
      <span className="product-name">{item.name}</span>
      {item.sku ? <span className="product-sku muted">{item.sku}</span> : null}
      <span className="product-price">{formatMoney(item.price, currency)}</span>
      {item.available ? null : <span className="unavailable-mark">Unavailable</span>}
    </button>
  );
});

interface GridProps {
  items: MenuItem[];
  shown: number[];
  currency: string;
  inventory: boolean;
  fileBase?: string | undefined;
  onTap(item: MenuItem): void;
  /** Changes whenever the filter changes, so the grid starts again at the top. */
  resetKey: string;
}

/** The product grid; only the rows in view (and a few around them) are in the document. */
export function ProductGrid({ items, shown, currency, inventory, fileBase, onTap, resetKey }: GridProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [scrollTop, setScrollTop] = useState(0);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (scroller.current && scroller.current.scrollTop !== 0) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, [resetKey]);

  const columns = Math.max(1, Math.floor((size.width + GAP) / (MIN_TILE + GAP)));
  const tileWidth = size.width > 0 ? (size.width - GAP * (columns - 1)) / columns : MIN_TILE;
  const rows = Math.ceil(shown.length / columns);
  const first = Math.max(0, Math.floor(scrollTop / ROW) - OVERSCAN_ROWS);
  const last = Math.min(rows, Math.ceil((scrollTop + (size.height || ROW * 4)) / ROW) + OVERSCAN_ROWS);

  const tiles = [];
  for (let row = first; row < last; row++) {
    for (let col = 0; col < columns; col++) {
      const index = shown[row * columns + col];
      if (index === undefined) break;
      const item = items[index]!;
      tiles.push(
        <div key={index} className="tile-slot" style={{ transform: `translate(${col * (tileWidth + GAP)}px, ${row * ROW}px)`, width: tileWidth }}>
          <ProductTile item={item} currency={currency} inventory={inventory} fileBase={fileBase} onTap={onTap} />
        </div>,
      );
    }
  }

  return (
    <div ref={scroller} className="product-scroll" onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <div className="product-canvas" style={{ height: rows * ROW }}>
        {tiles}
      </div>
    </div>
  );
}
