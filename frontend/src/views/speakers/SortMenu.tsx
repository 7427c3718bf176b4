// The list's order: a button with the current order and a menu of the four.
import { useState } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { Button } from '../../components/shared';
import { DropMenu, MenuRow } from './DropMenu';
import { SORT_OPTIONS, type SortKey } from './peopleList';

export function SortMenu({ sort, onSort }: { sort: SortKey; onSort(key: SortKey): void }) {
  const [open, setOpen] = useState(false);
  const current = SORT_OPTIONS.find((o) => o.key === sort) ?? SORT_OPTIONS[0]!;
  return (
    <DropMenu
      label="Sort people"
      open={open}
      onClose={() => setOpen(false)}
      trigger={
        <Button size="sm" kind="ghost" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {current.label}
          <ChevronDown size={12} aria-hidden className="ml-1" />
        </Button>
      }
    >
      {SORT_OPTIONS.map((o) => (
        <MenuRow
          key={o.key}
          checked={o.key === sort}
          onSelect={() => {
            onSort(o.key);
            setOpen(false);
          }}
        >
          <span className="w-4">{o.key === sort && <Check size={13} aria-hidden />}</span>
          {o.label}
        </MenuRow>
      ))}
    </DropMenu>
  );
}
