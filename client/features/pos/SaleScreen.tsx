import { useCallback, useEffect, useMemo, useState } from 'react';
import { useSearchParams } from 'react-router';
import { imageFileBase, useServerConfig } from '../../api/serverConfig';
import { SearchBox } from '../../layout/components/SearchBox';
import { QuickAccessSidebar } from '../../layout/Sidebar';
import { useSettings } from '../../config/settings';
import { toast } from '../../layout/toast';
import { useActiveCart } from '../../sale/activeCart';
import { CartPanel } from './CartPanel';
import { ALL, cartProductFrom, filterMenu, useMenu, type Menu, type MenuItem } from './menu';
import { ProductGrid } from './ProductGrid';
import './pos.css';

const EMPTY_MENU: Menu = { items: [], categories: [], haystacks: [] };

/** Binds the cart to the table in the address while the tables feature is on. */
function useTableBinding() {
  const [params] = useSearchParams();
  const table = params.get('table');
  const tables = useSettings((s) => s.features.tables);
  useEffect(() => {
    const cart = useActiveCart.getState();
    cart.setTableNumber(tables && table !== null ? table : null);
    if (!tables) cart.setTable(null, null);
  }, [table, tables]);
}

export function SaleScreen() {
  useTableBinding();
  const retail = useSettings((s) => s.businessProfile === 'retail');
  const currency = useSettings((s) => s.currency);
  const inventory = useSettings((s) => s.features.inventory);
  const fileBase = useServerConfig((s) => imageFileBase(s));
  const { data, status } = useMenu();
  const menu = data ?? EMPTY_MENU;
  const [category, setCategory] = useState(ALL);
  const [search, setSearch] = useState('');
  const noun = retail ? 'products' : 'items';

  const shown = useMemo(() => filterMenu(menu, category, search), [menu, category, search]);

  useEffect(() => {
    // For the benchmark: the first paint of a loaded menu.
    if (data) requestAnimationFrame(() => performance.mark('pos:menu-painted'));
  }, [data]);

  const onTap = useCallback(
    (item: MenuItem) => {
      try {
        useActiveCart.getState().addItem(cartProductFrom(item));
      } catch (err) {
        const message = err instanceof Error ? err.message : '';
        toast.error(message || `Failed to add ${retail ? 'product' : 'item'}`);
      }
    },
    [retail],
  );

  return (
    <div className="bare-screen sale-screen">
      <QuickAccessSidebar />
      <section className="product-pane">
        <h1 className="visually-hidden">Terminal</h1>
        <div className="product-toolbar">
          <SearchBox value={search} onChange={setSearch} placeholder={`Search ${noun}...`} />
          <div className="category-chips" role="group" aria-label="Categories">
            {[ALL, ...menu.categories].map((c) => (
              <button key={c} type="button" className={`pill-button${c === category ? ' active' : ''}`} aria-pressed={c === category} onClick={() => setCategory(c)}>
                {c}
              </button>
            ))}
          </div>
        </div>
        {shown.length === 0 && status !== 'pending' ? <p className="grid-empty muted">No {noun} found</p> : null}
        <ProductGrid items={menu.items} shown={shown} currency={currency} inventory={inventory} fileBase={fileBase} onTap={onTap} resetKey={`${category}\n${search}`} />
      </section>
      <CartPanel />
    </div>
  );
}
