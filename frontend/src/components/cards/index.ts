// The notification and dictation cards and the paced text reveal.
export * from './NotificationCard';
export * from './DictationCard';
export * from './LiveTextReveal';
export * from './hotkeyLabel';
