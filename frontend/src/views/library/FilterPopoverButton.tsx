// A filter's trigger: an icon button whose label is its tooltip (hidden while
// open), pressed while the filter holds a selection, and its popover below,
// aligned right. Escape and a press outside close it.
import { useRef, useState, type ReactNode } from 'react';
import { IconButton } from '../../components/shared/Buttons';
import { Popover } from '../../components/shared/Popover';

export function FilterPopoverButton({
  icon,
  label,
  active,
  children,
  testId,
}: {
  icon: ReactNode;
  label: string;
  active: boolean;
  /** The popover's content, mounted only while open. */
  children: ReactNode;
  testId?: string;
}) {
  const anchor = useRef<HTMLSpanElement | null>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <span ref={anchor} className="inline-flex" data-testid={testId}>
        <IconButton
          icon={icon}
          label={label}
          tooltip={open ? null : label}
          active={active}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        />
      </span>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} className="flex max-h-80 w-64 flex-col p-2">
        {children}
      </Popover>
    </>
  );
}
