<?xml version="1.0" encoding="UTF-8"?>
<!--
  Turns an exported mailbox record (users/user) into the message store's import form
  (msgusers/msguser). Values are carried over as they are; flags are written as true/false
  whichever lexical form the export used.
-->
<xsl:stylesheet version="1.0"
                xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:vd="http://www.vandrel.com/2013/XSD/Vandrel"
                xmlns="http://www.vandrel.com/2013/XSD/MsgUser"
                exclude-result-prefixes="vd">

  <xsl:output method="xml" version="1.0" encoding="UTF-8" indent="yes"/>
  <xsl:strip-space elements="*"/>

  <xsl:template match="/vd:users">
    <msgusers source="vduser">
      <xsl:if test="@exported">
        <xsl:attribute name="exported"><xsl:value-of select="@exported"/></xsl:attribute>
      </xsl:if>
      <xsl:apply-templates select="vd:user"/>
    </msgusers>
  </xsl:template>

  <xsl:template match="vd:user">
    <msguser mailbox="{normalize-space(vd:usermailboxnum)}">
      <xsl:attribute name="enabled">
        <xsl:value-of select="normalize-space(vd:status) != 'disabled'"/>
      </xsl:attribute>
      <xsl:attribute name="locked">
        <xsl:value-of select="normalize-space(vd:status) = 'locked'"/>
      </xsl:attribute>
      <site><xsl:value-of select="vd:locationname"/></site>
      <displayname>
        <xsl:value-of select="concat(vd:lastname, ', ', vd:firstname)"/>
      </displayname>
      <givenname><xsl:value-of select="vd:firstname"/></givenname>
      <surname><xsl:value-of select="vd:lastname"/></surname>
      <extension><xsl:value-of select="normalize-space(vd:extension)"/></extension>
      <classofservice><xsl:value-of select="normalize-space(vd:cos)"/></classofservice>
      <language><xsl:value-of select="normalize-space(vd:language)"/></language>
      <xsl:if test="vd:timezone">
        <timezone><xsl:value-of select="normalize-space(vd:timezone)"/></timezone>
      </xsl:if>
      <security>
        <xsl:attribute name="pinchange">
          <xsl:call-template name="flag"><xsl:with-param name="value" select="vd:pin/@changerequired"/></xsl:call-template>
        </xsl:attribute>
        <xsl:if test="vd:pin/@lastchanged">
          <xsl:attribute name="pinset"><xsl:value-of select="vd:pin/@lastchanged"/></xsl:attribute>
        </xsl:if>
      </security>
      <greetings active="{normalize-space(vd:greetings/@active)}">
        <xsl:apply-templates select="vd:greetings/vd:greeting"/>
      </greetings>
      <notify>
        <xsl:attribute name="mwi">
          <xsl:call-template name="flag"><xsl:with-param name="value" select="vd:notification/vd:mwi"/></xsl:call-template>
        </xsl:attribute>
        <xsl:if test="vd:notification/vd:pager">
          <xsl:attribute name="pager"><xsl:value-of select="normalize-space(vd:notification/vd:pager)"/></xsl:attribute>
        </xsl:if>
        <xsl:attribute name="emailcopy">
          <xsl:call-template name="flag"><xsl:with-param name="value" select="vd:notification/vd:emailcopy"/></xsl:call-template>
        </xsl:attribute>
      </notify>
      <quota messages="{normalize-space(vd:limits/vd:maxmessages)}"
             messageseconds="{normalize-space(vd:limits/vd:maxmessageseconds)}"
             retentiondays="{normalize-space(vd:limits/vd:retentiondays)}"/>
      <fax>
        <xsl:attribute name="enabled">
          <xsl:call-template name="flag"><xsl:with-param name="value" select="vd:faxenabled"/></xsl:call-template>
        </xsl:attribute>
      </fax>
      <xsl:if test="vd:email">
        <smtp><xsl:value-of select="normalize-space(vd:email)"/></smtp>
      </xsl:if>
    </msguser>
  </xsl:template>

  <xsl:template match="vd:greeting">
    <greeting type="{normalize-space(@kind)}">
      <xsl:attribute name="recorded">
        <xsl:call-template name="flag"><xsl:with-param name="value" select="@recorded"/></xsl:call-template>
      </xsl:attribute>
      <xsl:if test="@seconds">
        <xsl:attribute name="length"><xsl:value-of select="@seconds"/></xsl:attribute>
      </xsl:if>
    </greeting>
  </xsl:template>

  <!-- xs:boolean allows true, false, 1 and 0; the store wants the words. -->
  <xsl:template name="flag">
    <xsl:param name="value"/>
    <xsl:variable name="v" select="normalize-space($value)"/>
    <xsl:value-of select="$v = 'true' or $v = '1'"/>
  </xsl:template>
</xsl:stylesheet>
