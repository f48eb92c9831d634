package com.kelvane.runtime.installer.platform.win32;

/** The natives of ObjectPicker that the launcher registers, with the signatures it registers them under. */
public final class ObjectPicker {
    private ObjectPicker() {}

    static native com.kelvane.runtime.installer.platform.win32.ObjectPicker.Result[] show0(boolean a0, boolean a1, boolean a2, boolean a3, boolean a4);

    /** One chosen directory object; every field may be null. */
    public static final class Result {
        public final String name;
        public final String adsPath;
        public final String objectClass;
        public final String userPrincipalName;
        public final String sid;

        public Result(String name, String adsPath, String objectClass, String userPrincipalName, String sid) {
            this.name = name;
            this.adsPath = adsPath;
            this.objectClass = objectClass;
            this.userPrincipalName = userPrincipalName;
            this.sid = sid;
        }
    }
}
