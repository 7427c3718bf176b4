// The shared view kit: interaction components, behaviours and placement rules.
export * from './Avatar';
export * from './Buttons';
export * from './ContextMenu';
export * from './Controls';
export * from './ExtLink';
export * from './Frame';
export * from './Markdown';
export * from './Popover';
export * from './Select';
export * from './Toasts';
export * from './Tooltip';
export * from './geometry';
export * from './hooks';
export * from './links';
export { cn } from './cn';
export * from './ErrorState';
export * from './InlineEditableLabel';
export * from './useTwoClickConfirm';
