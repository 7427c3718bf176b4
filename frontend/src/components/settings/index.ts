// The building blocks of the settings tabs, also used by the people view.
export * from './AnchoredSheet';
export * from './AutosaveText';
export * from './ConfirmDialog';
export * from './DownloadProgressBar';
export * from './HotkeyField';
export * from './hotkeys';
export * from './Layout';
export * from './SavedTextField';
export * from './SettingsDialog';
export * from './SpeakerEmailsField';
export * from './TermChipsInput';
export * from './chipRules';
export * from './keyNames';
